// The outer layers of a bundle file: AES-256-CBC with PKCS#7 padding, then gzip, then UTF-8.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "cert/cert_error.hpp"
#include "cert/settings.hpp"

namespace cert::detail {

// A bundle's text is a few KiB; anything that unpacks beyond this is not one.
inline constexpr std::size_t kMaxUnpackedBytes = 16 * 1024 * 1024;

// The plaintext with its padding removed. Decrypt when the ciphertext is empty or not a whole
// number of blocks, or the last byte n is not in 1..16 with the n - 1 bytes before it equal n.
std::expected<std::string, CertError> decrypt_cbc(std::string_view ciphertext, const BundleSecret& secret);

// The data of the first gzip member; bytes after it are ignored. Io when the stream is corrupt
// or truncated, its trailer does not match, or it unpacks beyond kMaxUnpackedBytes.
std::expected<std::string, CertError> gunzip_first_member(std::string_view data);

}  // namespace cert::detail
