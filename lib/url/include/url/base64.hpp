#pragma once

// Base64 with the URL-safe alphabet (RFC 4648 section 5: A-Z a-z 0-9 - _), written without
// padding and read strictly: no "=", no other characters, no length of 4k+1 and no set bits
// left over in the last character.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/variant_error.hpp"

namespace url {

namespace base64_errors {

// A character outside the alphabet, "=" inside the text included.
struct InvalidByte {
  std::size_t offset = 0;
  std::uint8_t byte = 0;
  friend bool operator==(const InvalidByte&, const InvalidByte&) = default;
};
// The last group holds a single character.
struct InvalidLength {
  friend bool operator==(const InvalidLength&, const InvalidLength&) = default;
};
// The last character has bits set that no byte uses.
struct InvalidLastSymbol {
  std::size_t offset = 0;
  std::uint8_t byte = 0;
  friend bool operator==(const InvalidLastSymbol&, const InvalidLastSymbol&) = default;
};
// The text ends with "=" padding.
struct InvalidPadding {
  friend bool operator==(const InvalidPadding&, const InvalidPadding&) = default;
};

}  // namespace base64_errors

class Base64Error
    : public base::VariantError<base64_errors::InvalidByte, base64_errors::InvalidLength,
                                base64_errors::InvalidLastSymbol, base64_errors::InvalidPadding> {
 public:
  using VariantError::VariantError;
  using InvalidByte = base64_errors::InvalidByte;
  using InvalidLength = base64_errors::InvalidLength;
  using InvalidLastSymbol = base64_errors::InvalidLastSymbol;
  using InvalidPadding = base64_errors::InvalidPadding;

  static Base64Error invalid_byte(std::size_t offset, std::uint8_t byte) { return InvalidByte{offset, byte}; }
  static Base64Error invalid_length() { return InvalidLength{}; }
  static Base64Error invalid_last_symbol(std::size_t offset, std::uint8_t byte) {
    return InvalidLastSymbol{offset, byte};
  }
  static Base64Error invalid_padding() { return InvalidPadding{}; }

  // "Invalid symbol 43, offset 5.", "Invalid input length.", "Invalid last symbol 66, offset 3.",
  // "Invalid padding".
  std::string to_string() const;
  // "InvalidByte(5, 43)", "InvalidLength", "InvalidLastSymbol(3, 66)", "InvalidPadding".
  std::string debug() const;
};

std::string base64url_encode(std::span<const std::byte> bytes);
std::string base64url_encode(std::string_view bytes);

// The decoded bytes (held in a std::string).
[[nodiscard]] std::expected<std::string, Base64Error> base64url_decode(std::string_view text);

}  // namespace url
