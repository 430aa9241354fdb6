/*
 * Sets up the certificate tests' surroundings: it points the library's settings at the fake hosts,
 * the test CA and a random secret, and produces bundles at each stage, from identity to text to
 * encrypted file to decrypted bundle. Constructing the environment replaces the settings of the
 * whole library.
 */
#include "support/cert_env.hpp"

#include <stdexcept>

namespace cert_test {

// The CA, the secret and the hosts are initialised before this body runs, so settings() can
// already read them.
CertEnv::CertEnv() { cert::set_cert_settings(settings()); }

cert::CertSettings CertEnv::settings() const {
  cert::CertSettings settings = cert::CertSettings::from_build();
  settings.secret = cert::BundleSecret::from_hex(secret.key_hex(), secret.iv_hex());
  settings.local_tls_host = kTlsHost;
  settings.cdn_host = hosts.cdn_host();
  settings.app_host = hosts.app_host();
  settings.ca_file = ca.ca_file();
  settings.connect_timeout = std::chrono::seconds(10);
  settings.request_timeout = std::chrono::seconds(20);
  settings.acquire_retry_pause = std::chrono::milliseconds(20);
  return settings;
}

test_http::TlsIdentity CertEnv::issue(test_http::IssueOptions options) const {
  // Replaces any names the caller gave; only the other options, such as the dates, take effect.
  options.dns_names = {kTlsHost};
  options.ip_addresses = {"127.0.0.1"};
  return ca.issue(options);
}

test_http::TlsIdentity CertEnv::expired() const {
  const auto now = std::chrono::system_clock::now();
  // Valid for one day that ended a day ago, a wide margin against clock differences.
  return issue({.not_before = now - std::chrono::hours(48), .not_after = now - std::chrono::hours(24)});
}

std::string CertEnv::bundle_text(const test_http::TlsIdentity& identity) const {
  return "Local certificate bundle\n" + identity.leaf_pem + ca.ca_cert_pem() + identity.key_pem;
}

std::string CertEnv::bundle_file(const test_http::TlsIdentity& identity) const {
  return encrypt(bundle_text(identity));
}

cert::CertBundle CertEnv::bundle(const test_http::TlsIdentity& identity) const {
  auto bundle = cert::decrypt_bundle(bundle_file(identity));
  if (!bundle) throw std::runtime_error("test bundle does not decrypt: " + bundle.error().to_string());
  return std::move(*bundle);
}

}  // namespace cert_test
