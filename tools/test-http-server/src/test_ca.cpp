/*
 * Makes a throwaway certificate authority with OpenSSL and issues server certificates signed by
 * it. create() generates a key and a self-signed certificate and writes the certificate, without
 * the key, to a file in a new temporary directory, which is removed along with the TestCa's Impl.
 * Each issue() generates a new key and certificate, signs it with the CA's key and returns PEM
 * text. A certificate is filled in completely before it is signed, and check() turns a failed step
 * into an exception.
 */
#include "test_http/test_ca.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "base/openssl_ptr.hpp"

namespace test_http {
namespace {

using base::ssl::BioPtr;
using base::ssl::KeyPtr;
using CertPtr = base::ssl::X509Ptr;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

KeyPtr generate_key(IssueOptions::KeyType type = IssueOptions::KeyType::EcP256) {
  KeyPtr key(type == IssueOptions::KeyType::Rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context lets OpenSSL derive key identifiers from the two certificates, so the subject's
// public key must be set before "hash" is asked for, and the issuer must have its own identifier
// before "keyid" is. For a self-signed certificate both pointers are the same.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "certificate extension");
  const int added = X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so the extension is freed here in either case, before the check
  // can throw.
  X509_EXTENSION_free(ext);
  check(added == 1, "adding certificate extension");
}

void set_name(X509_NAME* name, const std::string& common_name) {
  check(
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0) == 1,
      "certificate name");
}

// Leaves the issuer, the extensions and the signature to the caller; the certificate is not usable
// until those are set.
CertPtr new_certificate(EVP_PKEY* subject_key, const std::string& common_name) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "certificate allocation");
  // The field counts from zero, so 2 means version 3, the one that allows extensions.
  check(X509_set_version(cert.get(), 2) == 1, "certificate version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
  serial[0] &= 0x7f;  // keep it positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr,
        "serial number");
  BN_free(bn);
  // Starts an hour in the past, so that a clock slightly behind still finds the certificate valid.
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600) != nullptr, "validity");
  check(X509_set_pubkey(cert.get(), subject_key) == 1, "public key");
  set_name(X509_get_subject_name(cert.get()), common_name);
  return cert;
}

std::string to_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, so it is copied out before the BIO is freed on return.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string to_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // With no cipher given, the key is written unencrypted.
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::filesystem::path fresh_temp_dir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir =
        std::filesystem::temp_directory_path() / ("test-ca-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(counter++) + "-" + std::to_string(rd()));
    // create_directory returns false when the directory already exists, and the loop then tries
    // another name; a directory left by someone else is never taken over.
    if (std::filesystem::create_directory(dir)) return dir;
  }
  throw std::runtime_error("test CA: no temporary directory");
}

void set_validity(X509* cert, std::chrono::system_clock::time_point not_before,
                  std::chrono::system_clock::time_point not_after) {
  check(
      ASN1_TIME_set(X509_getm_notBefore(cert), std::chrono::system_clock::to_time_t(not_before)) != nullptr &&
          ASN1_TIME_set(X509_getm_notAfter(cert), std::chrono::system_clock::to_time_t(not_after)) != nullptr,
      "validity");
}

}  // namespace

// Owns the temporary directory as well as the key and the certificate.
struct TestCa::Impl {
  KeyPtr key;
  CertPtr cert;
  std::string cert_pem;
  std::filesystem::path dir;
  std::filesystem::path file;

  ~Impl() {
    std::error_code ec;
    // The directory is still empty as a path when create() failed before making it. The error_code
    // overload keeps the destructor from throwing when the removal fails.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

TestCa TestCa::create() {
  auto impl = std::make_unique<Impl>();
  impl->key = generate_key();
  impl->cert = new_certificate(impl->key.get(), "Test CA");
  X509* cert = impl->cert.get();
  // Issuer and subject are the same name, as a self-signed root requires.
  check(X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1, "issuer");
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue() needs this identifier: its "keyid:always" copies it from the CA and fails when there
  // is none.
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  // Comes after all fields are set, since the signature covers them. X509_sign returns the
  // signature's length, hence the test for more than 0.
  check(X509_sign(cert, impl->key.get(), EVP_sha256()) > 0, "CA signature");
  impl->cert_pem = to_pem(cert);

  impl->dir = fresh_temp_dir();
  impl->file = impl->dir / "ca.pem";
  std::ofstream out(impl->file, std::ios::binary);
  out << impl->cert_pem;
  // Closing flushes the stream, so a failed write shows in the check that follows.
  out.close();
  check(static_cast<bool>(out), "writing the CA file");
  return TestCa(std::move(impl));
}

TestCa::TestCa(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A move hands over the Impl, so the CA file stays in place and is removed by the new owner.
TestCa::TestCa(TestCa&&) noexcept = default;
TestCa& TestCa::operator=(TestCa&&) noexcept = default;
TestCa::~TestCa() = default;

const std::string& TestCa::ca_cert_pem() const { return impl_->cert_pem; }
const std::filesystem::path& TestCa::ca_file() const { return impl_->file; }

TlsIdentity TestCa::issue(const std::vector<std::string>& dns_names,
                          const std::vector<std::string>& ip_addresses) const {
  return issue(IssueOptions{dns_names, ip_addresses});
}

TlsIdentity TestCa::issue(const IssueOptions& options) const {
  const auto& dns_names = options.dns_names;
  const auto& ip_addresses = options.ip_addresses;
  KeyPtr key = generate_key(options.key_type);
  // The first DNS name, else the first IP address, else "server".
  const std::string common_name =
      dns_names.empty() ? (ip_addresses.empty() ? "server" : ip_addresses.front()) : dns_names.front();
  CertPtr cert = new_certificate(key.get(), common_name);
  // When only one limit is given, the other falls back to an hour ago or 24 hours ahead.
  if (options.not_before || options.not_after) {
    const auto now = std::chrono::system_clock::now();
    set_validity(cert.get(), options.not_before.value_or(now - std::chrono::hours(1)),
                 options.not_after.value_or(now + std::chrono::hours(24)));
  }
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(impl_->cert.get())) == 1, "issuer");

  std::string alt_names;
  for (const auto& name : dns_names) alt_names += (alt_names.empty() ? "" : ",") + ("DNS:" + name);
  for (const auto& ip : ip_addresses) alt_names += (alt_names.empty() ? "" : ",") + ("IP:" + ip);
  add_extension(cert.get(), impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), impl_->cert.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), impl_->cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), impl_->cert.get(), NID_authority_key_identifier, "keyid:always");
  if (!alt_names.empty()) add_extension(cert.get(), impl_->cert.get(), NID_subject_alt_name, alt_names);
  check(X509_sign(cert.get(), impl_->key.get(), EVP_sha256()) > 0, "certificate signature");

  const std::string leaf = to_pem(cert.get());
  // The leaf comes first and the CA after it, the order in which a TLS server has to present its
  // chain.
  return TlsIdentity{leaf + impl_->cert_pem, to_pem(key.get()), leaf};
}

// Covers both the host name and the address that Server::origin() uses.
TlsIdentity TestCa::localhost() const { return issue({"localhost"}, {"127.0.0.1"}); }

}  // namespace test_http
