/*
 * Turns an encrypted bundle file into certificate and key blocks, writes them back as PEM text and
 * judges the leaf's validity period. Decryption, unpacking, the text check and PEM parsing run in
 * that order, each on the result of the one before, and the first error ends the chain. The
 * shorter overloads supply the current settings or the current time and pass the work on.
 */
#include "cert/bundle.hpp"

#include <ctime>

#include <openssl/asn1.h>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "layers.hpp"
#include "pem.hpp"
#include "x509_util.hpp"

namespace cert {
namespace {

constexpr std::string_view kCertificateTag = "CERTIFICATE";
constexpr std::string_view kPrivateKeyTag = "PRIVATE KEY";

// Sorts the blocks of the text: certificates as they are, every kind of private key relabelled
// (its body keeps its own form; the TLS configuration decodes it by that form), the rest dropped.
CertBundle sort_blocks(std::vector<PemBlock> blocks) {
  CertBundle bundle;
  for (auto& block : blocks) {
    if (block.tag == kCertificateTag) {
      bundle.certs.push_back(std::move(block));
    } else if (block.tag.find(kPrivateKeyTag) != std::string::npos) {
      // The substring match also takes labels such as "RSA PRIVATE KEY" and "EC PRIVATE KEY".
      bundle.keys.push_back(PemBlock{std::string(kPrivateKeyTag), {}, std::move(block.body)});
    }
  }
  return bundle;
}

std::optional<std::chrono::system_clock::time_point> to_time_point(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  // Certificate times are UTC, which timegm expects; mktime would shift them by the local time
  // zone.
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

}  // namespace

std::expected<CertBundle, CertError> decrypt_bundle(std::string_view file) {
  // Holding the shared pointer keeps the secret alive during the call, even if the settings are
  // replaced meanwhile.
  const auto settings = cert_settings();
  if (!settings->secret) return std::unexpected(CertError::decrypt());
  return decrypt_bundle(file, *settings->secret);
}

std::expected<CertBundle, CertError> decrypt_bundle(std::string_view file, const BundleSecret& secret) {
  AGENT_ASSIGN_OR_RETURN(auto plain, detail::decrypt_cbc(file, secret));
  AGENT_ASSIGN_OR_RETURN(auto text, detail::gunzip_first_member(plain));
  if (!base::is_valid_utf8(text)) return std::unexpected(CertError::io("stream did not contain valid UTF-8"));
  // The parser has its own error type, so CertError::pem converts it.
  AGENT_ASSIGN_OR_RETURN(auto blocks, detail::parse_pem(text), CertError::pem);
  return sort_blocks(std::move(blocks));
}

std::string certs_pem(const CertBundle& bundle) { return detail::write_pem(bundle.certs); }

std::string key_pem(const CertBundle& bundle) { return detail::write_pem(bundle.keys); }

bool is_certificate_valid(const CertBundle& bundle) {
  return is_certificate_valid(bundle, std::chrono::system_clock::now());
}

bool is_certificate_valid(const CertBundle& bundle, std::chrono::system_clock::time_point now) {
  for (const auto& block : bundle.certs) {
    const auto certificate = detail::parse_certificate(block.body);
    if (!certificate) return false;
    if (detail::is_ca(certificate.get())) continue;
    const auto not_before = to_time_point(X509_get0_notBefore(certificate.get()));
    const auto not_after = to_time_point(X509_get0_notAfter(certificate.get()));
    // The first certificate that is not a CA decides alone: if it has expired, a valid one after
    // it does not count. A time that cannot be converted makes the answer false.
    return not_before && not_after && *not_before <= now && now <= *not_after;
  }
  return false;
}

}  // namespace cert
