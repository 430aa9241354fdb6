/*
 * Both encoders share one loop that turns three bytes into four characters. They differ only in
 * the alphabet and in whether `=` fills up the last group.
 */
#include "base/base64.hpp"

#include <cstdint>

namespace base {
namespace {

std::string encode(std::string_view bytes, std::string_view alphabet, bool padded) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  // Going through unsigned char keeps a byte such as 0xFF from sign-extending over its neighbours'
  // bits.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // Missing bytes count as zero: "f" gives indexes 25 and 32, so "Zg", then "==" when padded.
  const std::uint32_t n = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
  out += alphabet[n >> 18];
  out += alphabet[(n >> 12) & 63];
  if (rest == 2) out += alphabet[(n >> 6) & 63];
  if (padded) out.append(3 - rest, '=');
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kBase64Alphabet, true); }

std::string base64url_encode(std::string_view bytes) { return encode(bytes, kBase64UrlAlphabet, false); }

}  // namespace base
