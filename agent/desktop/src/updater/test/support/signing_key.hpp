// An Ed25519 key made at test time, and the minisign texts it writes.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace updater::test_keys {

// EVP_EncodeBlock writes four characters for each started group of three bytes, plus a terminating
// NUL that the resize drops. Five bytes need a buffer of 4 * 2 + 1 = 9 and return 8 characters.
inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Holds a fresh key pair for the object's lifetime, so signatures verify only against the public
// key text of the same object.
class SigningKey {
 public:
  explicit SigningKey(std::string key_id) : key_id_(std::move(key_id)) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &pkey_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~SigningKey() { EVP_PKEY_free(pkey_); }

  // The encoded part is "Ed", the key id and the 32 raw key bytes; an 8-byte id makes 42 bytes, or
  // 56 base64 characters.
  std::string public_key_file() const {
    std::string raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(pkey_, reinterpret_cast<unsigned char*>(raw.data()), &size);
    return "untrusted comment: minisign public key\n" + base64("Ed" + key_id_ + raw) + "\n";
  }

  // Signs the BLAKE2b-512 digest of the package, which the "ED" tag declares. The second signature
  // covers the first one followed by the comment, so changing either breaks it.
  std::string signature_file(std::string_view package, std::string_view comment) const {
    unsigned char digest[64];
    unsigned int n = 0;
    EVP_Digest(package.data(), package.size(), digest, &n, EVP_blake2b512(), nullptr);
    const auto sig = sign(std::string_view(reinterpret_cast<const char*>(digest), n));
    const auto global = sign(sig + std::string(comment));
    return "untrusted comment: signature from minisign secret key\n" + base64("ED" + key_id_ + sig) +
           "\ntrusted comment: " + std::string(comment) + "\n" + base64(global) + "\n";
  }

 private:
  std::string sign(std::string_view message) const {
    std::string out(64, '\0');
    std::size_t size = out.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null type, and signs in one call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey_);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return out;
  }

  std::string key_id_;
  EVP_PKEY* pkey_ = nullptr;
};

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace updater::test_keys
