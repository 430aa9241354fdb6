/*
 * Classifies, trims and case-maps UTF-8 text held in string views. Trimming from the front decodes
 * forward through next_char and asks is_white_space, while trimming from the back matches the byte
 * patterns of the same characters, so the two sets must stay equal. Case mapping takes a byte loop
 * for ASCII input and goes to ICU only for the rest, through one case map shared by all callers.
 * The trimmed views point into the caller's buffer.
 */
#include "text.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace subtitle::text {
namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Byte length of a White_Space character ending at the end of `s`, or 0.
std::size_t white_space_suffix(std::string_view s) {
  if (s.empty()) return 0;
  auto byte = [&](std::size_t from_end) { return static_cast<unsigned char>(s[s.size() - from_end]); };
  // `byte` counts from the end without a bounds check, so each deeper read below comes after a
  // size test.
  unsigned char last = byte(1);
  if (last < 0x80) return (last == ' ' || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  if (s.size() >= 2 && byte(2) == 0xC2 && (last == 0x85 || last == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  unsigned char b0 = byte(3), b1 = byte(2);
  if (b0 == 0xE1 && b1 == 0x9A && last == 0x80) return 3;
  // U+2000 to U+200A end in 0x80 to 0x8A. 0x8B would be U+200B, the zero width space, which is not
  // White_Space.
  if (b0 == 0xE2 && b1 == 0x80 &&
      ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF))
    return 3;
  if (b0 == 0xE2 && b1 == 0x81 && last == 0x9F) return 3;
  if (b0 == 0xE3 && b1 == 0x80 && last == 0x80) return 3;
  return 0;
}

std::size_t white_space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char first = static_cast<unsigned char>(s[0]);
  if (first < 0x80) return (first == ' ' || (first >= 0x09 && first <= 0x0D)) ? 1 : 0;
  std::size_t pos = 0;
  std::int32_t c = next_char(s, pos);
  // An ill-formed sequence is negative and must be ruled out before the cast; it gives 0, so
  // trimming stops in front of it.
  return c >= 0 && is_white_space(static_cast<char32_t>(c)) ? pos : 0;
}

const UCaseMap* root_case_map() {
  // Built once, even when several threads arrive together, and only read afterwards. If opening
  // fails, the null stays and map_case returns its input unchanged.
  static const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>(ucasemap_open("", 0, &err), &ucasemap_close);
  }();
  return map.get();
}

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view s, CaseFn fn) {
  const UCaseMap* map = root_case_map();
  if (map == nullptr) return std::string(s);
  // Upper-casing can lengthen text: U+0390 takes 2 bytes and maps to 6. A first guess of 10 input
  // bytes gives 23 bytes of room.
  std::string out(s.size() + s.size() / 2 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n =
        fn(map, out.data(), static_cast<int32_t>(out.size()), s.data(), static_cast<int32_t>(s.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the full length needed, so the second attempt has enough room.
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(err)) return std::string(s);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(s);
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  if (c == 0x200C || c == 0x200D) return true;
  auto uc = static_cast<UChar32>(c);
  return u_hasBinaryProperty(uc, UCHAR_ALPHABETIC) ||
         (U_GET_GC_MASK(uc) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

std::int32_t next_char(std::string_view s, std::size_t& pos) {
  auto i = static_cast<int32_t>(pos);
  UChar32 c = 0;
  // Reads the byte at `pos` unchecked, so `pos` must be below s.size(). Even an ill-formed
  // sequence moves it by at least one byte.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  pos = static_cast<std::size_t>(i);
  return c;
}

std::string_view trim_end(std::string_view s) {
  while (std::size_t n = white_space_suffix(s)) s.remove_suffix(n);
  return s;
}

std::size_t skip_white_space(std::string_view s, std::size_t pos) {
  while (std::size_t n = white_space_prefix(s.substr(pos))) pos += n;
  return pos;
}

std::string_view trim(std::string_view s) {
  while (std::size_t n = white_space_prefix(s)) s.remove_prefix(n);
  return trim_end(s);
}

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) return ascii_upper(s);
  return map_case(s, &ucasemap_utf8ToUpper);
}

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return map_case(s, &ucasemap_utf8ToLower);
}

bool upper_equals(std::string_view s, std::string_view upper) {
  // Lengths are compared only for ASCII, since a full mapping may change the byte count. `upper`
  // must already be upper-cased: "abc" does not match "abc".
  if (!is_ascii(s)) return to_upper(s) == upper;
  if (s.size() != upper.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace subtitle::text
