/*
 * Tests how certificate bundles become the configuration of a running TLS server. Most cases
 * assemble PEM blocks into a text, encrypt it with the test environment and decrypt it again, so
 * that the build sees blocks as the decryptor delivers them. A configuration that builds is given
 * to an acceptor and judged by the chain a connecting client receives. One that must not build is
 * judged by the kind of its error. Further cases start from the certificate cache and attempt a
 * reload that is refused.
 */
#include "cert/tls_server_config.hpp"

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "cert/acquire.hpp"
#include "cert/bundle.hpp"
#include "support/cert_env.hpp"
#include "support/tls_peer.hpp"
#include "test_support/start.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using cert::TlsConfigError;
using fake_cert_host::KeyForm;
using test_http::IssueOptions;
// The kind of error a case expects: (error.*kind)() holds for an error of that kind.
using Kind = bool (TlsConfigError::*)() const;
// Pointers to instantiations of the is template let a case table hold the expected error kind as
// plain data.
constexpr Kind kNoCertificate = &TlsConfigError::is<TlsConfigError::NoCertificate>;
constexpr Kind kNoPrivateKey = &TlsConfigError::is<TlsConfigError::NoPrivateKey>;
constexpr Kind kContext = &TlsConfigError::is<TlsConfigError::Context>;
using cert_test::TlsAcceptor;

class TlsServerConfigTest : public ::testing::Test {
 protected:
  cert_test::CertEnv env;
  // Must stay below env: members are initialized in declaration order, and this initializer calls
  // env.
  test_http::TlsIdentity leaf = env.issue();

  // A failed build throws, which GoogleTest reports as a failure of the running test, so callers
  // use the result without a check.
  cert::TlsServerConfig config_of(const cert::CertBundle& bundle) const {
    auto config = cert::TlsServerConfig::build(cert::certs_pem(bundle), cert::key_pem(bundle));
    if (!config) throw std::runtime_error(config.error().to_string());
    return *config;
  }
  cert::CertBundle bundle_of(const std::string& text) const {
    return *cert::decrypt_bundle(env.encrypt(text));
  }
  cert_test::TlsClient connect(const TlsAcceptor& acceptor) const {
    return cert_test::TlsClient(acceptor.port(), cert_test::kTlsHost, env.ca.ca_file());
  }
};

// An RSA key takes a while to make; one serves every case.
const test_http::TlsIdentity& rsa_leaf(const cert_test::CertEnv& env) {
  // Issued on the first call, from the env passed then; later calls return the same identity
  // whatever env they pass.
  static const test_http::TlsIdentity identity = env.issue({.key_type = IssueOptions::KeyType::Rsa2048});
  return identity;
}

TEST_F(TlsServerConfigTest, KeysAreReadInTheFormTheyCameIn) {
  const cert_test::CertEnv& e = env;
  struct Case {
    const char* name;
    const test_http::TlsIdentity& identity;
    KeyForm form;
  };
  const std::vector<Case> cases = {
      {"EC PKCS#8", leaf, KeyForm::Pkcs8},
      {"EC legacy", leaf, KeyForm::Legacy},
      {"RSA PKCS#8", rsa_leaf(e), KeyForm::Pkcs8},
      {"RSA legacy", rsa_leaf(e), KeyForm::Legacy},
  };
  for (const auto& c : cases) {
    // The legacy labels become "PRIVATE KEY" in the bundle; the key must still be read.
    const auto bundle = bundle_of(env.ca.ca_cert_pem() + c.identity.leaf_pem +
                                  fake_cert_host::key_in_form(c.identity.key_pem, c.form));
    // Checked before the acceptor starts, so that a key lost in decryption is told apart from one
    // that the build cannot read.
    ASSERT_EQ(bundle.keys.size(), 1u) << c.name;
    TlsAcceptor acceptor(config_of(bundle));
    auto client = connect(acceptor);
    // A CA-first bundle is served leaf first, then the CA.
    EXPECT_EQ(client.peer_chain(), (std::vector<std::string>{c.identity.leaf_pem, env.ca.ca_cert_pem()}))
        << c.name;
    // The chain is settled by the handshake; a request also shows that the connection carries data
    // afterwards.
    EXPECT_EQ(client.get("/hello").body, "ok 1") << c.name;
  }
}

TEST_F(TlsServerConfigTest, ARealClientSeesTheLeafFirst) {
  TlsAcceptor acceptor(config_of(bundle_of(env.ca.ca_cert_pem() + leaf.leaf_pem + leaf.key_pem)));
  // With /dev/null as input, s_client sees end of file and quits after the handshake instead of
  // waiting for typing. -verify_return_error makes a failed verification end the handshake, and
  // 2>&1 brings the diagnostics into the captured output.
  const std::string command = "openssl s_client -connect 127.0.0.1:" + std::to_string(acceptor.port()) +
                              " -servername " + cert_test::kTlsHost + " -verify_hostname " +
                              cert_test::kTlsHost + " -CAfile " + env.ca.ca_file().string() +
                              " -verify_return_error </dev/null 2>&1";
  // pclose is the deleter, so the pipe is closed and the child reaped on every exit from the test,
  // a failed assertion included.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  // The verdict is taken from the printed text, not from the exit status of the command.
  EXPECT_NE(output.find("Verify return code: 0 (ok)"), std::string::npos) << output;
  // Entry 0 of the printed chain is the certificate the server sent first. The spaces around "="
  // are matched literally.
  EXPECT_NE(output.find(std::string(" 0 s:CN = ") + cert_test::kTlsHost), std::string::npos) << output;
}

TEST_F(TlsServerConfigTest, ADownloadedBundleIsServedFromItsCacheNextTime) {
  TempDir data;
  env.hosts.publish(env.bundle_file(leaf));
  // This first call runs while the bundle is published, and it fills the cache under data.path()
  // that the second call depends on.
  const auto downloaded = sync(cert::acquire_certificate(data.path()));
  {
    // The inner scope ends this acceptor before the settings change, so the later connection can
    // only reach the second one.
    TlsAcceptor acceptor(config_of(downloaded));
    EXPECT_EQ(connect(acceptor).peer_chain().at(0), leaf.leaf_pem);
  }
  // The next start finds no host but the cache.
  auto settings = env.settings();
  // Both hosts must be replaced; with either one still reachable, the certificate could come from
  // a download and the test would prove nothing about the cache.
  settings.cdn_host = settings.app_host = cert_test::kUnreachableHost;
  cert::set_cert_settings(settings);
  TlsAcceptor acceptor(config_of(sync(cert::acquire_certificate(data.path()))));
  EXPECT_EQ(connect(acceptor).peer_chain().at(0), leaf.leaf_pem);
}

TEST_F(TlsServerConfigTest, BuildFailsWithoutACertificateOrAUsableKey) {
  const auto other = env.issue();
  const std::string garbage = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
  };
  // The kind shows which step refuses. A key that is absent, belongs to another certificate or is
  // encrypted counts as no private key, while an unreadable certificate is a context error even
  // with a good leaf before it and the matching key after it.
  const std::vector<Case> cases = {
      {"no certificate", leaf.key_pem, kNoCertificate},
      {"no key", leaf.leaf_pem, kNoPrivateKey},
      {"another certificate's key", leaf.leaf_pem + other.key_pem, kNoPrivateKey},
      {"encrypted PKCS#8 key",
       leaf.leaf_pem + fake_cert_host::key_in_form(leaf.key_pem, KeyForm::EncryptedPkcs8), kNoPrivateKey},
      {"encrypted legacy key",
       leaf.leaf_pem + fake_cert_host::key_in_form(leaf.key_pem, KeyForm::EncryptedLegacy), kNoPrivateKey},
      {"a certificate that does not parse", leaf.leaf_pem + garbage + leaf.key_pem, kContext},
  };
  for (const auto& c : cases) {
    const auto bundle = bundle_of(c.text);
    const auto config = cert::TlsServerConfig::build(cert::certs_pem(bundle), cert::key_pem(bundle));
    ASSERT_FALSE(config) << c.name;
    // c.kind points to a member function, so .* binds it to the error, and the outer parentheses
    // are needed because a call binds tighter than .* does.
    EXPECT_TRUE((config.error().*c.kind)()) << c.name << ": " << config.error().debug();
  }
  // The first key that fits is taken.
  EXPECT_TRUE(cert::TlsServerConfig::build(cert::certs_pem(bundle_of(leaf.leaf_pem)),
                                           cert::key_pem(bundle_of(other.key_pem + leaf.key_pem))));
}

TEST_F(TlsServerConfigTest, AFailedReloadKeepsTheRunningConfiguration) {
  auto config = config_of(env.bundle(leaf));
  TlsAcceptor acceptor(config);
  // Taken before the reload, as the reference for the comparison after it.
  const auto before = config.current();
  const auto broken = bundle_of(env.issue().leaf_pem);  // no key
  const auto reloaded = config.reload(cert::certs_pem(broken), cert::key_pem(broken));
  ASSERT_FALSE(reloaded);
  EXPECT_EQ(reloaded.error(), TlsConfigError::no_private_key()) << reloaded.error().debug();
  // The old configuration must still be the current one, and a new connection must still get the
  // old leaf, so a refused reload changes nothing for clients.
  EXPECT_EQ(config.current(), before);
  EXPECT_EQ(connect(acceptor).peer_chain().at(0), leaf.leaf_pem);
}

}  // namespace
