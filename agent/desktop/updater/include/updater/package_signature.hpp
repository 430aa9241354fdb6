// Package signatures in the minisign form: an Ed25519 signature over the BLAKE2b-512 digest of the
// package (algorithm "ED"), the signing key's 8-byte id, and a trusted comment signed together
// with that signature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace updater {

enum class SignatureError : std::uint8_t {
  kNoKey,         // the build has no (readable) public key
  kUnsigned,      // no signature came with the package
  kMalformed,     // the signature text is not a minisign signature of the prehashed form
  kWrongKey,      // signed by another key (key id differs)
  kBadSignature,  // the package or the trusted comment was altered
  kUnreadable,    // the downloaded package file could not be read back
};
std::string_view to_string(SignatureError error);

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
  // From the base64 line of a minisign public key file ("Ed", key id, key), or from the whole
  // file text.
  [[nodiscard]] static std::expected<PublicKey, SignatureError> parse(std::string_view text);
};

// Checks `package` against a minisign signature file text. Answers the trusted comment.
[[nodiscard]] std::expected<std::string, SignatureError> verify_package(std::string_view package,
                                                                        std::string_view signature_file,
                                                                        const PublicKey& key);

// The manifest carries the signature file base64-encoded; this undoes that first.
[[nodiscard]] std::expected<std::string, SignatureError> verify_package_b64(std::string_view package,
                                                                            std::string_view signature_b64,
                                                                            const PublicKey& key);

// The same check for a package in a file, read from its start through `fd`.
[[nodiscard]] std::expected<std::string, SignatureError> verify_package_file_b64(
    int fd, std::string_view signature_b64, const PublicKey& key);

// Standard base64 (with padding), none when malformed.
[[nodiscard]] std::expected<std::string, SignatureError> decode_base64(std::string_view text);

}  // namespace updater
