// What the certificate tests share: a test CA, a test bundle secret, the two fake bundle hosts,
// and the settings that point the library at them.
#pragma once

#include <chrono>
#include <string>

#include "cert/bundle.hpp"
#include "cert/cert_error.hpp"
#include "cert/settings.hpp"
#include "fake_cert_host/bundle_maker.hpp"
#include "fake_cert_host/fake_cert_host.hpp"
#include "test_http/test_ca.hpp"

namespace cert_test {

inline constexpr const char* kTlsHost = "local.agent.test";

struct CertEnv {
  test_http::TestCa ca = test_http::TestCa::create();
  fake_cert_host::TestSecret secret = fake_cert_host::TestSecret::random();
  fake_cert_host::FakeCertHost hosts{ca, kTlsHost};

  // Points the library at the fake hosts with short pauses; applied by the constructor.
  CertEnv();
  cert::CertSettings settings() const;

  // A certificate for the TLS host (and 127.0.0.1), by default valid from an hour ago for a day.
  test_http::TlsIdentity issue(test_http::IssueOptions options = {}) const;
  test_http::TlsIdentity expired() const;
  // Text as the service publishes it: a line of prose, the leaf, the CA, the key.
  std::string bundle_text(const test_http::TlsIdentity& identity) const;
  std::string bundle_file(const test_http::TlsIdentity& identity) const;
  std::string encrypt(std::string_view text) const { return fake_cert_host::make_bundle_file(text, secret); }
  cert::CertBundle bundle(const test_http::TlsIdentity& identity) const;
};

// The kind of bundle error a case expects: (error.*kind)() holds for an error of that kind.
using CertErrorKind = bool (cert::CertError::*)() const;
inline constexpr CertErrorKind kFetch = &cert::CertError::is<cert::CertError::Fetch>;
inline constexpr CertErrorKind kIo = &cert::CertError::is<cert::CertError::Io>;
inline constexpr CertErrorKind kDecrypt = &cert::CertError::is<cert::CertError::Decrypt>;
inline constexpr CertErrorKind kPem = &cert::CertError::is<cert::CertError::Pem>;

// A host name whose port refuses connections.
inline constexpr const char* kUnreachableHost = "127.0.0.1:1";

}  // namespace cert_test
