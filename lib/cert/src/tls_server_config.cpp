/*
 * Turns a PEM chain and a PEM key into a TLS context, for the first build and for later reloads
 * alike. The chain is parsed and its leaf chosen, the key that fits this leaf is found, and both
 * are written out again as plain PEM for the context to load. A reload swaps the context only
 * after all of this has worked, so a bad bundle leaves the current one serving.
 */
#include "cert/tls_server_config.hpp"

#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "base/openssl_ptr.hpp"
#include "base/overloaded.hpp"
#include "base/quote.hpp"
#include "base/try.hpp"
#include "pem.hpp"
#include "x509_util.hpp"

namespace cert {
namespace {

using base::ssl::KeyPtr;
using base::ssl::X509Ptr;

// A certificate block with the certificate it holds.
struct ChainEntry {
  // Kept beside the parsed form, so that the chain is written out from the original bytes and not
  // encoded anew.
  PemBlock block;
  X509Ptr certificate;
};

std::expected<std::vector<ChainEntry>, TlsConfigError> read_chain(std::string_view certs_pem) {
  AGENT_ASSIGN_OR_RETURN(auto blocks, detail::parse_pem(certs_pem), TlsConfigError::context);
  std::vector<ChainEntry> chain;
  for (auto& block : blocks) {
    // Blocks of other kinds are skipped, but one certificate that does not parse fails the whole
    // chain.
    if (block.tag != "CERTIFICATE") continue;
    auto certificate = detail::parse_certificate(block.body);
    if (!certificate) {
      // OpenSSL queues errors per thread; left there, this one could show up in an unrelated later
      // call.
      ERR_clear_error();
      return std::unexpected(TlsConfigError::context("a certificate does not parse"));
    }
    chain.push_back({std::move(block), std::move(certificate)});
  }
  if (chain.empty()) return std::unexpected(TlsConfigError::no_certificate());
  return chain;
}

// The key of the first key block that decodes, in whatever form its body has (the bundle labels
// every form "PRIVATE KEY"), and matches `leaf`.
KeyPtr read_matching_key(std::string_view key_pem, X509* leaf) {
  auto blocks = detail::parse_pem(key_pem);
  if (!blocks) return nullptr;
  KeyPtr found;
  for (auto& block : *blocks) {
    // After a match the remaining keys are not decoded, but the loop goes on so that every body
    // gets wiped.
    if (!found && block.tag.find("PRIVATE KEY") != std::string::npos) {
      const auto* p = reinterpret_cast<const unsigned char*>(block.body.data());
      // The call advances the pointer it is given, so it gets `p` and the body stays reachable for
      // the wipe.
      KeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(block.body.size())));
      // A key that decodes but belongs to another certificate is passed over, not reported.
      if (key && X509_check_private_key(leaf, key.get()) == 1) found = std::move(key);
    }
    OPENSSL_cleanse(block.body.data(), block.body.size());
  }
  // Attempts that failed on the way to a match leave errors in the queue as well.
  ERR_clear_error();
  return found;
}

// The key as an unencrypted PKCS#8 PEM block, the form the TLS context reads.
std::string pkcs8_pem(EVP_PKEY* key) {
  std::string der;
  if (PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key)) {
    unsigned char* out = nullptr;
    if (const int size = i2d_PKCS8_PRIV_KEY_INFO(info, &out); size > 0) {
      der.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
      // OpenSSL allocated this buffer and it holds the key unencrypted, so it is wiped as it is
      // freed.
      OPENSSL_clear_free(out, static_cast<std::size_t>(size));
    }
    PKCS8_PRIV_KEY_INFO_free(info);
  }
  std::vector<PemBlock> blocks(1);
  blocks[0].tag = "PRIVATE KEY";
  blocks[0].body = std::move(der);
  std::string pem = detail::write_pem(blocks);
  OPENSSL_cleanse(blocks[0].body.data(), blocks[0].body.size());
  return pem;
}

// Wipes a text that held key material before it is released.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { OPENSSL_cleanse(text.data(), text.size()); }
};

std::expected<std::shared_ptr<const http_server::TlsContext>, TlsConfigError> make_context(
    std::string_view certs_pem, std::string_view key_pem) {
  AGENT_ASSIGN_OR_RETURN(auto chain, read_chain(certs_pem));
  // Present the certificate the validity test judges first, whatever its place in the bundle,
  // then the others in their order.
  std::size_t leaf = 0;
  // For a chain of CA, leaf, CA this picks index 1, and the chain is presented as 1, 0, 2. When
  // every certificate is a CA, index 0 stays the choice.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (!detail::is_ca(chain[i].certificate.get())) {
      leaf = i;
      break;
    }
  }
  // Only a key for the chosen leaf counts; one that fits another certificate of the chain does
  // not.
  KeyPtr key = read_matching_key(key_pem, chain[leaf].certificate.get());
  if (!key) return std::unexpected(TlsConfigError::no_private_key());

  std::vector<PemBlock> ordered{chain[leaf].block};
  for (std::size_t i = 0; i < chain.size(); ++i)
    if (i != leaf) ordered.push_back(chain[i].block);
  std::string key_text = pkcs8_pem(key.get());
  // Must be declared after `key_text`: locals are destroyed in reverse order, so the wipe runs
  // while the string still exists, on either return below.
  WipeOnExit wipe{key_text};
  auto context = http_server::TlsContext::from_pem(detail::write_pem(ordered), key_text);
  if (!context) return std::unexpected(TlsConfigError::context(context.error().to_string()));
  return std::move(*context);
}

}  // namespace

// The first two alternatives carry no data, so their text is fixed; only Context adds its detail.
std::string TlsConfigError::to_string() const {
  return std::visit(
      base::Overloaded{
          [](const NoCertificate&) { return std::string("no certificate in the chain"); },
          [](const NoPrivateKey&) { return std::string("no usable private key for the certificate"); },
          [](const Context& e) { return "TLS context: " + e.detail; },
      },
      value());
}

std::string TlsConfigError::debug() const {
  return std::visit(base::Overloaded{
                        [](const NoCertificate&) { return std::string("NoCertificate"); },
                        [](const NoPrivateKey&) { return std::string("NoPrivateKey"); },
                        [](const Context& e) { return "Context(" + base::debug_quote(e.detail) + ")"; },
                    },
                    value());
}

std::expected<TlsServerConfig, TlsConfigError> TlsServerConfig::build(std::string_view certs_pem,
                                                                      std::string_view key_pem) {
  AGENT_ASSIGN_OR_RETURN(auto context, make_context(certs_pem, key_pem));
  // Held through a shared pointer, so that reloading swaps the context inside one lasting
  // TlsConfig.
  return TlsServerConfig(std::make_shared<http_server::TlsConfig>(std::move(context)));
}

std::expected<void, TlsConfigError> TlsServerConfig::reload(std::string_view certs_pem,
                                                            std::string_view key_pem) {
  // Returns early on an error, before anything in use has been touched.
  AGENT_ASSIGN_OR_RETURN(auto context, make_context(certs_pem, key_pem));
  config_->replace(std::move(context));
  return {};
}

}  // namespace cert
