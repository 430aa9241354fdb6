#pragma once

// A throw-away certificate authority for TLS tests: a CA key and certificate made at run time,
// and server certificates signed by it. Nothing is read from or written to the system store.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_http {

// What a TLS server presents: its certificate (leaf first, then the CA) and its private key, PEM.
struct TlsIdentity {
  std::string cert_chain_pem;
  std::string key_pem;   // PKCS#8
  std::string leaf_pem;  // the server certificate alone
};

// What a server certificate holds, beyond the defaults of TestCa::issue.
struct IssueOptions {
  enum class KeyType { EcP256, Rsa2048 };
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;
  // Validity; by default from one hour ago for one day (whole seconds count).
  std::optional<std::chrono::system_clock::time_point> not_before;
  std::optional<std::chrono::system_clock::time_point> not_after;
  KeyType key_type = KeyType::EcP256;
};

class TestCa {
 public:
  // Generates the CA (EC P-256, valid from one hour ago for one day) and writes its certificate
  // to a fresh temporary file. Throws std::runtime_error when OpenSSL fails.
  static TestCa create();

  TestCa(TestCa&&) noexcept;
  TestCa& operator=(TestCa&&) noexcept;
  ~TestCa();  // removes the temporary file

  // The CA certificate, PEM.
  const std::string& ca_cert_pem() const;
  // A file holding ca_cert_pem(), for a client's CA file option.
  const std::filesystem::path& ca_file() const;

  // A server certificate for the given DNS names and IP addresses (subjectAltName), signed by
  // this CA. Throws std::runtime_error when OpenSSL fails or an address does not parse.
  TlsIdentity issue(const std::vector<std::string>& dns_names,
                    const std::vector<std::string>& ip_addresses) const;
  TlsIdentity issue(const IssueOptions& options) const;
  // issue({"localhost"}, {"127.0.0.1"}).
  TlsIdentity localhost() const;

 private:
  struct Impl;
  explicit TestCa(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_http
