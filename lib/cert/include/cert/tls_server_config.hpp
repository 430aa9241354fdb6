// The TLS configuration that the HTTPS servers share, replaceable while they run. It is the
// HTTP server's own replaceable configuration, filled from a certificate bundle's PEM texts.
//
//   auto config = cert::TlsServerConfig::build(cert::certs_pem(bundle), cert::key_pem(bundle));
//   http_server::serve_tls(listener, handler, config->provider(), handle);  // per handshake
//   config->reload(cert::certs_pem(fresh), cert::key_pem(fresh));            // the daily refresh
//
// A reload builds a new context and swaps it in atomically: connections accepted afterwards
// present the new certificate, connections already open keep the context they took.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/format.hpp"
#include "base/variant_error.hpp"
#include "http_server/tls.hpp"

namespace cert {

namespace tls_config_errors {

// The chain text holds no certificate that parses.
struct NoCertificate {
  friend bool operator==(const NoCertificate&, const NoCertificate&) = default;
};
// No key block decodes to a key that matches the leaf.
struct NoPrivateKey {
  friend bool operator==(const NoPrivateKey&, const NoPrivateKey&) = default;
};
// The TLS library refused the context or the chain.
struct Context {
  std::string detail;
  friend bool operator==(const Context&, const Context&) = default;
};

}  // namespace tls_config_errors

class TlsConfigError
    : public base::VariantError<tls_config_errors::NoCertificate, tls_config_errors::NoPrivateKey,
                                tls_config_errors::Context> {
 public:
  using VariantError::VariantError;
  using NoCertificate = tls_config_errors::NoCertificate;
  using NoPrivateKey = tls_config_errors::NoPrivateKey;
  using Context = tls_config_errors::Context;

  static TlsConfigError no_certificate() { return NoCertificate{}; }
  static TlsConfigError no_private_key() { return NoPrivateKey{}; }
  static TlsConfigError context(std::string detail) { return Context{std::move(detail)}; }

  // "no certificate in the chain", "no usable private key for the certificate",
  // "TLS context: {detail}".
  std::string to_string() const;
  // NoCertificate, NoPrivateKey, Context("...").
  std::string debug() const;
};

// A shared handle: copies refer to the same configuration.
class TlsServerConfig {
 public:
  // A TLS server configuration (TLS 1.2 and 1.3) from a certificate chain and a private key,
  // both PEM. The leaf presented is the chain's first certificate that is not a CA (the one the
  // validity test judges), followed by the others in their order. Each key block is decoded in
  // its own form (PKCS#8, or a legacy RSA or EC key); the first that matches the leaf is used.
  // An encrypted key cannot be used.
  [[nodiscard]] static std::expected<TlsServerConfig, TlsConfigError> build(std::string_view certs_pem,
                                                                            std::string_view key_pem);

  // Builds anew and swaps the result in for every later handshake; on an error the current
  // configuration stays in place.
  [[nodiscard]] std::expected<void, TlsConfigError> reload(std::string_view certs_pem,
                                                           std::string_view key_pem);

  // The context for a connection starting now. Never null.
  std::shared_ptr<const http_server::TlsContext> current() const { return config_->current(); }
  // What the HTTPS listeners read at each handshake.
  std::shared_ptr<const http_server::TlsProvider> provider() const { return config_; }

 private:
  explicit TlsServerConfig(std::shared_ptr<http_server::TlsConfig> config) : config_(std::move(config)) {}
  std::shared_ptr<http_server::TlsConfig> config_;
};

}  // namespace cert
