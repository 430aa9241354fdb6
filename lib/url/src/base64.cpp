/*
 * Encodes through the base library and decodes with its own strict reader, which reports where and
 * why a text is refused. Decoding validates the whole text first, then turns groups of four
 * characters into three bytes, and finally handles a short last group. The checks run in a fixed
 * order, so a text with several faults gives the error of the first check that finds one.
 */
#include "url/base64.hpp"

#include <array>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/overloaded.hpp"

namespace url {
namespace {

constexpr std::string_view kAlphabet = base::kBase64UrlAlphabet;
// Lies above every 6-bit value (0 to 63), so it can't be mistaken for a decoded character.
constexpr std::uint8_t kInvalid = 0xFF;

// Maps each byte to its position in the alphabet. It is built at compile time and covers all 256
// bytes, so a lookup needs no range check.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::string Base64Error::to_string() const {
  return std::visit(
      base::Overloaded{
          [](const InvalidByte& e) { return fmt::format("Invalid symbol {}, offset {}.", e.byte, e.offset); },
          [](const InvalidLength&) { return std::string("Invalid input length."); },
          [](const InvalidLastSymbol& e) {
            return fmt::format("Invalid last symbol {}, offset {}.", e.byte, e.offset);
          },
          [](const InvalidPadding&) { return std::string("Invalid padding"); },
      },
      value());
}

// Gives the offset before the byte, the reverse of to_string().
std::string Base64Error::debug() const {
  return std::visit(
      base::Overloaded{
          [](const InvalidByte& e) { return fmt::format("InvalidByte({}, {})", e.offset, e.byte); },
          [](const InvalidLength&) { return std::string("InvalidLength"); },
          [](const InvalidLastSymbol& e) {
            return fmt::format("InvalidLastSymbol({}, {})", e.offset, e.byte);
          },
          [](const InvalidPadding&) { return std::string("InvalidPadding"); },
      },
      value());
}

std::string base64url_encode(std::span<const std::byte> bytes) {
  return base::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string base64url_encode(std::string_view bytes) { return base::base64url_encode(bytes); }

std::expected<std::string, Base64Error> base64url_decode(std::string_view text) {
  std::size_t data_end = text.size();
  while (data_end > 0 && text[data_end - 1] == '=') --data_end;
  // Only trailing "=" was cut off, so one further in is reported here as an invalid byte: "A=B="
  // fails at offset 1, before its padding is considered.
  for (std::size_t i = 0; i < data_end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kDecode[c] == kInvalid) return std::unexpected(Base64Error::invalid_byte(i, c));
  }
  if (data_end != text.size()) return std::unexpected(Base64Error::invalid_padding());
  // One leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::unexpected(Base64Error::invalid_length());

  // Relies on the loop above having refused every character outside the alphabet; kInvalid would
  // spill into the neighbouring 6-bit fields.
  auto value = [&](std::size_t k) {
    return static_cast<std::uint32_t>(kDecode[static_cast<unsigned char>(text[k])]);
  };
  std::string out;
  // Three bytes per full group, plus at most two from the last one.
  out.reserve(text.size() / 4 * 3 + 2);
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    // Packs four 6-bit values into 24 bits: "TWFu" is 19, 22, 5, 46, which gives 0x4D616E, or
    // "Man".
    const std::uint32_t n = value(i) << 18 | value(i + 1) << 12 | value(i + 2) << 6 | value(i + 3);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
  }
  const std::size_t rest = text.size() - i;
  if (rest == 0) return out;
  // Two characters carry one byte and four spare bits; three carry two bytes and two spare bits.
  const std::uint32_t last = value(text.size() - 1);
  // Refusing set spare bits leaves one accepted spelling per byte string. "QQ" ends in 16, whose
  // low four bits are clear, and decodes to "A"; "QR" ends in 17 and is refused at offset 1.
  const std::uint32_t spare_mask = rest == 2 ? 0x0F : 0x03;
  if ((last & spare_mask) != 0) {
    return std::unexpected(
        Base64Error::invalid_last_symbol(text.size() - 1, static_cast<std::uint8_t>(text[text.size() - 1])));
  }
  // Places the characters as in a full group with the missing ones as 0, so the bytes come out at
  // the same shifts.
  const std::uint32_t n = value(i) << 18 | value(i + 1) << 12 | (rest == 3 ? value(i + 2) << 6 : 0);
  out += static_cast<char>(n >> 16);
  if (rest == 3) out += static_cast<char>((n >> 8) & 0xFF);
  return out;
}

}  // namespace url
