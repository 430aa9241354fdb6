/*
 * Builds TLS server contexts from PEM text and lets the one in use be swapped while connections
 * run. from_pem fills a fresh context and hands it out only once the suites, chain and key have
 * all been accepted, as a pointer to const. TlsConfig keeps the current one behind a mutex: build
 * and reload both go through from_pem, replace stores the result, and current gives callers a
 * share of it.
 */
#include "http_server/tls.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "base/try.hpp"
#include "tls_context.hpp"

namespace http_server {
namespace {

// TLS 1.2 offers forward-secret AEAD suites only (the common "intermediate" server settings);
// the CBC suites, open to padding-oracle and timing attacks, are left out. TLS 1.3 has no other.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

TlsContext::TlsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsContext::~TlsContext() = default;

std::expected<std::shared_ptr<const TlsContext>, TlsError> TlsContext::from_pem(
    std::string_view cert_chain_pem, std::string_view key_pem) {
  auto impl = std::make_unique<Impl>();
  auto& ctx = impl->context;
  boost::system::error_code ec;
  ctx.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                      boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                      boost::asio::ssl::context::no_tlsv1_1,
                  ec);
  if (SSL_CTX_set_cipher_list(ctx.native_handle(), kTls12Suites) != 1) {
    // OpenSSL queues errors per thread; an entry left here could be taken for the failure of a
    // later, unrelated TLS call on this thread. Each failure path below clears the queue for the
    // same reason.
    ERR_clear_error();
    return std::unexpected(TlsError("the TLS 1.2 suites are not available"));
  }
  // Checked before parsing, so that empty or wrong input gets a plain message instead of a PEM
  // parser's error.
  if (cert_chain_pem.find("-----BEGIN CERTIFICATE-----") == std::string_view::npos) {
    return std::unexpected(TlsError("no certificate in the chain"));
  }
  ctx.use_certificate_chain(boost::asio::buffer(cert_chain_pem.data(), cert_chain_pem.size()), ec);
  if (ec) {
    ERR_clear_error();
    return std::unexpected(TlsError("certificate chain: " + ec.message()));
  }
  ctx.use_private_key(boost::asio::buffer(key_pem.data(), key_pem.size()), boost::asio::ssl::context::pem,
                      ec);
  if (ec) {
    ERR_clear_error();
    return std::unexpected(TlsError("private key: " + ec.message()));
  }
  // Compares the key with the certificate loaded above, so both must be in place first.
  if (SSL_CTX_check_private_key(ctx.native_handle()) != 1) {
    ERR_clear_error();
    return std::unexpected(TlsError("private key does not match the certificate"));
  }
  return std::shared_ptr<const TlsContext>(new TlsContext(std::move(impl)));
}

std::expected<std::shared_ptr<TlsConfig>, TlsError> TlsConfig::build(std::string_view cert_chain_pem,
                                                                     std::string_view key_pem) {
  AGENT_ASSIGN_OR_RETURN(auto context, TlsContext::from_pem(cert_chain_pem, key_pem));
  return std::make_shared<TlsConfig>(std::move(context));
}

std::expected<void, TlsError> TlsConfig::reload(std::string_view cert_chain_pem, std::string_view key_pem) {
  // A failure returns here, before replace, so a bad certificate or key leaves the current context
  // in use. Parsing also happens outside the lock, which is held only for the swap.
  AGENT_ASSIGN_OR_RETURN(auto context, TlsContext::from_pem(cert_chain_pem, key_pem));
  replace(std::move(context));
  return {};
}

void TlsConfig::replace(std::shared_ptr<const TlsContext> context) {
  std::lock_guard lock(mutex_);
  context_ = std::move(context);
}

std::shared_ptr<const TlsContext> TlsConfig::current() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock and shares ownership: a caller keeps its context alive even
  // when a reload replaces it a moment later.
  return context_;
}

}  // namespace http_server
