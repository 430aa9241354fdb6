// The TLS configuration that the HTTPS servers share, replaceable while they run.
//
//   auto config = cert::TlsServerConfig::build(cert::certs_pem(bundle), cert::key_pem(bundle));
//   // per accepted connection, before its handshake:
//   auto context = config->current();               // hold it as long as the connection lives
//   boost::beast::ssl_stream<boost::beast::tcp_stream> stream(std::move(socket), *context);
//   // the daily refresh:
//   config->reload(cert::certs_pem(fresh), cert::key_pem(fresh));
//
// A reload builds a new context and swaps it in atomically: connections accepted afterwards
// present the new certificate, connections already open keep the context they took.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace boost::asio::ssl {
class context;
}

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
  std::shared_ptr<boost::asio::ssl::context> current() const;

 private:
  struct Slot;
  explicit TlsServerConfig(std::shared_ptr<Slot> slot);
  std::shared_ptr<Slot> slot_;
};

}  // namespace cert

template <>
struct fmt::formatter<cert::TlsConfigError> : fmt::formatter<std::string_view> {
  auto format(const cert::TlsConfigError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
  }
};
