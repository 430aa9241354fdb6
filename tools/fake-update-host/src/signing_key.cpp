/*
 * Makes an Ed25519 key pair with OpenSSL and writes its public key and its package signatures as
 * minisign text. Both carry the same key id, by which a verifier matches them.
 */
#include "fake_update_host/signing_key.hpp"

#include <stdexcept>

#include <openssl/evp.h>

namespace fake_update_host {

struct SigningKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

SigningKey::SigningKey(std::string key_id) : key_id_(std::move(key_id)), key_(std::make_unique<Key>()) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  const bool made = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key_->pkey) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!made) throw std::runtime_error("cannot make an Ed25519 key");
}

// Defined here, where Key is complete, because unique_ptr needs the full type to delete it.
SigningKey::~SigningKey() = default;

std::string SigningKey::public_key_line() const {
  std::string raw(32, '\0');
  std::size_t size = raw.size();
  EVP_PKEY_get_raw_public_key(key_->pkey, reinterpret_cast<unsigned char*>(raw.data()), &size);
  // With an 8-byte id this is 2 + 8 + 32 = 42 bytes, which base64 turns into 56 characters.
  return base64("Ed" + key_id_ + raw);
}

std::string SigningKey::public_key_file() const {
  return "untrusted comment: minisign public key\n" + public_key_line() + "\n";
}

std::string SigningKey::signature_file(std::string_view package, std::string_view trusted_comment) const {
  unsigned char digest[64];
  unsigned int n = 0;
  EVP_Digest(package.data(), package.size(), digest, &n, EVP_blake2b512(), nullptr);
  const auto signature = sign(std::string_view(reinterpret_cast<const char*>(digest), n));
  // Ties the comment to this signature: a change to either one breaks the global signature.
  const auto global = sign(signature + std::string(trusted_comment));
  // ED marks a signature over the BLAKE2b digest, while the public key line keeps Ed.
  return "untrusted comment: signature from minisign secret key\n" + base64("ED" + key_id_ + signature) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n";
}

std::string SigningKey::sign(std::string_view message) const {
  std::string out(64, '\0');
  std::size_t size = out.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named and the message is signed in one call.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey);
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &size,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  return out;
}

}  // namespace fake_update_host
