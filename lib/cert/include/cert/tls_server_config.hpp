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

#include "base/format.hpp"

#include "http_server/tls.hpp"

namespace cert {

class TlsConfigError {
 public:
  enum class Kind {
    NoCertificate,  // the chain text holds no certificate that parses
    NoPrivateKey,   // no key block decodes to a key that matches the leaf
    Context,        // the TLS library refused the context or the chain
  };
  TlsConfigError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const { return kind_; }
  // "no certificate in the chain", "no usable private key for the certificate",
  // "TLS context: {detail}".
  std::string to_string() const;
  // NoCertificate, NoPrivateKey, Context("...").
  std::string debug() const;

  friend bool operator==(const TlsConfigError&, const TlsConfigError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

// A shared handle: copies refer to the same configuration.
class TlsServerConfig {
 public:
  // A TLS server configuration (TLS 1.2 and 1.3) from a certificate chain and a private key,
  // both PEM. The leaf presented is the chain's first certificate that is not a CA (the one the
  // validity test judges), followed by the others in their order. Each key block is decoded in
  // its own form (PKCS#8, or a legacy RSA or EC key); the first that matches the leaf is used.
  // An encrypted key cannot be used.
  static std::expected<TlsServerConfig, TlsConfigError> build(std::string_view certs_pem,
                                                              std::string_view key_pem);

  // Builds anew and swaps the result in for every later handshake; on an error the current
  // configuration stays in place.
  std::expected<void, TlsConfigError> reload(std::string_view certs_pem, std::string_view key_pem);

  // The context for a connection starting now. Never null.
  std::shared_ptr<const http_server::TlsContext> current() const { return config_->current(); }
  // What the HTTPS listeners read at each handshake.
  std::shared_ptr<const http_server::TlsProvider> provider() const { return config_; }

 private:
  explicit TlsServerConfig(std::shared_ptr<http_server::TlsConfig> config) : config_(std::move(config)) {}
  std::shared_ptr<http_server::TlsConfig> config_;
};

}  // namespace cert
