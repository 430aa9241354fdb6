#pragma once

// TLS material for the HTTPS listeners. A listener asks its provider for the current context at
// every handshake, so replacing it re-keys new connections while open ones keep theirs.

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace http_server {

// Why PEM texts did not make a TLS context.
class TlsError {
 public:
  explicit TlsError(std::string text) : text_(std::move(text)) {}
  const std::string& to_string() const { return text_; }
  std::string debug() const { return "TlsError(\"" + text_ + "\")"; }

 private:
  std::string text_;
};

// A ready server-side TLS context (certificate chain and key). Opaque; shared by connections.
class TlsContext {
 public:
  // The chain leaf first; the key must match the leaf.
  [[nodiscard]] static std::expected<std::shared_ptr<const TlsContext>, TlsError> from_pem(
      std::string_view cert_chain_pem, std::string_view key_pem);

  ~TlsContext();
  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit TlsContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What an HTTPS listener reads its configuration from, once per handshake.
class TlsProvider {
 public:
  virtual ~TlsProvider() = default;
  // The context for a handshake starting now; none refuses the connection.
  virtual std::shared_ptr<const TlsContext> current() const = 0;
};

// A provider holding one context that can be replaced while listeners use it.
class TlsConfig final : public TlsProvider {
 public:
  [[nodiscard]] static std::expected<std::shared_ptr<TlsConfig>, TlsError> build(
      std::string_view cert_chain_pem, std::string_view key_pem);
  // Puts a context made of new texts in place; on an error the current one stays.
  [[nodiscard]] std::expected<void, TlsError> reload(std::string_view cert_chain_pem,
                                                     std::string_view key_pem);
  void replace(std::shared_ptr<const TlsContext> context);

  std::shared_ptr<const TlsContext> current() const override;

  explicit TlsConfig(std::shared_ptr<const TlsContext> context) : context_(std::move(context)) {}

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const TlsContext> context_;  // under mutex_
};

}  // namespace http_server
