#pragma once

// Base64 with the URL-safe alphabet (RFC 4648 section 5: A-Z a-z 0-9 - _), written without
// padding and read strictly: no "=", no other characters, no length of 4k+1 and no set bits
// left over in the last character.

#include "base/format.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace url {

class Base64Error {
 public:
  enum class Kind {
    InvalidByte,        // a character outside the alphabet, "=" inside the text included
    InvalidLength,      // the last group holds a single character
    InvalidLastSymbol,  // the last character has bits set that no byte uses
    InvalidPadding,     // the text ends with "=" padding
  };

  static Base64Error invalid_byte(std::size_t offset, std::uint8_t byte) {
    return {Kind::InvalidByte, offset, byte};
  }
  static Base64Error invalid_length() { return {Kind::InvalidLength, 0, 0}; }
  static Base64Error invalid_last_symbol(std::size_t offset, std::uint8_t byte) {
    return {Kind::InvalidLastSymbol, offset, byte};
  }
  static Base64Error invalid_padding() { return {Kind::InvalidPadding, 0, 0}; }

  Kind kind() const { return kind_; }
  // Offset and value of the offending character (InvalidByte and InvalidLastSymbol only).
  std::size_t offset() const { return offset_; }
  std::uint8_t byte() const { return byte_; }

  // "Invalid symbol 43, offset 5.", "Invalid input length.", "Invalid last symbol 66, offset 3.",
  // "Invalid padding".
  std::string to_string() const;
  // "InvalidByte(5, 43)", "InvalidLength", "InvalidLastSymbol(3, 66)", "InvalidPadding".
  std::string debug() const;

  friend bool operator==(const Base64Error&, const Base64Error&) = default;

 private:
  Base64Error(Kind kind, std::size_t offset, std::uint8_t byte) : kind_(kind), offset_(offset), byte_(byte) {}

  Kind kind_;
  std::size_t offset_;
  std::uint8_t byte_;
};

std::string base64url_encode(std::span<const std::byte> bytes);
std::string base64url_encode(std::string_view bytes);

// The decoded bytes (held in a std::string).
std::expected<std::string, Base64Error> base64url_decode(std::string_view text);

}  // namespace url
