#include "cert/tls_server_config.hpp"

#include <mutex>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "pem.hpp"
#include "x509_util.hpp"

namespace cert {
namespace {

namespace ssl = boost::asio::ssl;
using detail::KeyPtr;
using detail::X509Ptr;

// The first queued OpenSSL error as text, and an empty queue for the next user of this thread.
std::string take_openssl_error() {
  char text[256] = "unknown error";
  if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

std::expected<std::vector<X509Ptr>, TlsConfigError> read_chain(std::string_view certs_pem) {
  auto blocks = detail::parse_pem(certs_pem);
  if (!blocks) return std::unexpected(TlsConfigError(TlsConfigError::Kind::Context, blocks.error()));
  std::vector<X509Ptr> chain;
  for (const auto& block : *blocks) {
    if (block.tag != "CERTIFICATE") continue;
    auto certificate = detail::parse_certificate(block.body);
    if (!certificate) {
      ERR_clear_error();
      return std::unexpected(TlsConfigError(TlsConfigError::Kind::Context, "a certificate does not parse"));
    }
    chain.push_back(std::move(certificate));
  }
  if (chain.empty()) return std::unexpected(TlsConfigError(TlsConfigError::Kind::NoCertificate));
  return chain;
}

// The key of the first key block that decodes, in whatever form its body has, and matches `leaf`.
KeyPtr read_matching_key(std::string_view key_pem, X509* leaf) {
  auto blocks = detail::parse_pem(key_pem);
  if (!blocks) return nullptr;
  for (const auto& block : *blocks) {
    if (block.tag.find("PRIVATE KEY") == std::string::npos) continue;
    const auto* p = reinterpret_cast<const unsigned char*>(block.body.data());
    KeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(block.body.size())));
    if (key && X509_check_private_key(leaf, key.get()) == 1) return key;
  }
  ERR_clear_error();
  return nullptr;
}

std::expected<std::shared_ptr<ssl::context>, TlsConfigError> make_context(std::string_view certs_pem,
                                                                           std::string_view key_pem) {
  auto chain = read_chain(certs_pem);
  if (!chain) return std::unexpected(chain.error());
  // Present the certificate the validity test judges, whatever its place in the bundle.
  std::size_t leaf = 0;
  for (std::size_t i = 0; i < chain->size(); ++i) {
    if (!detail::is_ca((*chain)[i].get())) {
      leaf = i;
      break;
    }
  }
  KeyPtr key = read_matching_key(key_pem, (*chain)[leaf].get());
  if (!key) return std::unexpected(TlsConfigError(TlsConfigError::Kind::NoPrivateKey));

  std::shared_ptr<ssl::context> context;
  try {
    context = std::make_shared<ssl::context>(ssl::context::tls_server);
  } catch (const std::exception& e) {
    ERR_clear_error();
    return std::unexpected(TlsConfigError(TlsConfigError::Kind::Context, e.what()));
  }
  SSL_CTX* native = context->native_handle();
  bool ok = SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) == 1 &&
            SSL_CTX_use_certificate(native, (*chain)[leaf].get()) == 1;
  for (std::size_t i = 0; ok && i < chain->size(); ++i)
    if (i != leaf) ok = SSL_CTX_add1_chain_cert(native, (*chain)[i].get()) == 1;
  ok = ok && SSL_CTX_use_PrivateKey(native, key.get()) == 1 && SSL_CTX_check_private_key(native) == 1;
  if (!ok) return std::unexpected(TlsConfigError(TlsConfigError::Kind::Context, take_openssl_error()));
  return context;
}

}  // namespace

std::string TlsConfigError::to_string() const {
  switch (kind_) {
    case Kind::NoCertificate: return "no certificate in the chain";
    case Kind::NoPrivateKey: return "no usable private key for the certificate";
    case Kind::Context: return "TLS context: " + detail_;
  }
  return detail_;
}

std::string TlsConfigError::debug() const {
  switch (kind_) {
    case Kind::NoCertificate: return "NoCertificate";
    case Kind::NoPrivateKey: return "NoPrivateKey";
    case Kind::Context: return fmt::format("Context({:?})", detail_);
  }
  return detail_;
}

struct TlsServerConfig::Slot {
  mutable std::mutex mutex;
  std::shared_ptr<ssl::context> context;
};

TlsServerConfig::TlsServerConfig(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}

std::expected<TlsServerConfig, TlsConfigError> TlsServerConfig::build(std::string_view certs_pem,
                                                                      std::string_view key_pem) {
  auto context = make_context(certs_pem, key_pem);
  if (!context) return std::unexpected(context.error());
  auto slot = std::make_shared<Slot>();
  slot->context = std::move(*context);
  return TlsServerConfig(std::move(slot));
}

std::expected<void, TlsConfigError> TlsServerConfig::reload(std::string_view certs_pem, std::string_view key_pem) {
  auto context = make_context(certs_pem, key_pem);
  if (!context) return std::unexpected(context.error());
  std::lock_guard lock(slot_->mutex);
  slot_->context = std::move(*context);
  return {};
}

std::shared_ptr<ssl::context> TlsServerConfig::current() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->context;
}

}  // namespace cert
