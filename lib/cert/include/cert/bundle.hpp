// The certificate bundle of the local HTTPS servers: an encrypted file holding the certificate
// of the local TLS host, its chain and its private key. Four layers, outermost first:
// AES-256-CBC (key and IV are settings of the build, PKCS#7 padding, no header, no tag), a gzip
// stream (its first member only), UTF-8 text with PEM blocks, DER bodies.
//
// Every function here is pure (settings and, for the validity test, the clock aside) and logs
// nothing.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cert/cert_error.hpp"
#include "cert/settings.hpp"

namespace cert {

struct PemBlock {
  std::string tag;                   // the label of the framing lines, e.g. "CERTIFICATE"
  std::vector<std::string> headers;  // header lines, in order (usually none)
  std::string body;                  // the decoded body (DER)
  friend bool operator==(const PemBlock&, const PemBlock&) = default;
};

struct CertBundle {
  // Private-key blocks in text order, each relabelled "PRIVATE KEY" without headers (the body
  // keeps its own form: PKCS#8, or a legacy RSA or EC key).
  std::vector<PemBlock> keys;
  // Blocks labelled exactly "CERTIFICATE", in text order, headers as found.
  std::vector<PemBlock> certs;
  friend bool operator==(const CertBundle&, const CertBundle&) = default;
};

// Decrypts, unpacks and splits a bundle file under the secret of the settings in force
// (cert_settings()). Without a usable secret nothing decrypts (Decrypt).
[[nodiscard]] std::expected<CertBundle, CertError> decrypt_bundle(std::string_view file);
[[nodiscard]] std::expected<CertBundle, CertError> decrypt_bundle(std::string_view file,
                                                                  const BundleSecret& secret);

// The certificate blocks as PEM text, in bundle order: CR LF line ends, 64 base64 characters a
// line, an empty line between blocks; empty for no blocks.
std::string certs_pem(const CertBundle& bundle);
// The key blocks as PEM text, written the same way.
std::string key_pem(const CertBundle& bundle);

// True when the bundle's leaf (its first certificate that is not a CA) is valid now: notBefore
// <= now <= notAfter. False without such a certificate, or when a certificate met before it does
// not parse. Only the validity period counts.
bool is_certificate_valid(const CertBundle& bundle);
bool is_certificate_valid(const CertBundle& bundle, std::chrono::system_clock::time_point now);

}  // namespace cert
