#pragma once

// An Ed25519 key made at run time, and the minisign texts it writes: the public key file the
// agent is configured with, and the signature file of a package (Ed25519 over the package's
// BLAKE2b-512 digest, then over that signature and the trusted comment).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/base64.hpp"

namespace fake_update_host {

class SigningKey {
 public:
  // `key_id`: 8 bytes.
  explicit SigningKey(std::string key_id = "\x11\x22\x33\x44\x55\x66\x77\x88");
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // "untrusted comment: ...\n" + base64("Ed" + key id + key) + "\n".
  std::string public_key_file() const;
  // The base64 line of the public key file alone (the form of the build setting).
  std::string public_key_line() const;
  std::string signature_file(std::string_view package, std::string_view trusted_comment) const;

 private:
  std::string sign(std::string_view message) const;
  std::string key_id_;
  struct Key;
  std::unique_ptr<Key> key_;
};

// Standard base64 with padding.
inline std::string base64(std::string_view bytes) { return base::base64_encode(bytes); }

}  // namespace fake_update_host
