#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace base {
namespace {

// What may follow a lead byte: how many continuation bytes, and the bounds of the first of
// them (narrower after E0, ED, F0 and F4, which rules out overlong forms, surrogates and
// values above U+10FFFF). `needed` is 0 for a byte that cannot start a sequence.
struct Lead {
  int needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
};

constexpr Lead lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {1};
  if (b >= 0xE0 && b <= 0xEF) {
    return {2, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {3, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

// The length of the well-formed sequence at `p`, or, when it is ill-formed, minus the length
// of its maximal subpart (at least one byte).
std::ptrdiff_t sequence_at(const unsigned char* p, const unsigned char* end) {
  const Lead lead = lead_of(*p);
  if (lead.needed == 0) return -1;
  std::ptrdiff_t seen = 1;
  unsigned char lower = lead.lower, upper = lead.upper;
  for (int k = 0; k < lead.needed; ++k, ++seen) {
    if (p + seen == end || p[seen] < lower || p[seen] > upper) return -seen;
    lower = 0x80;
    upper = 0xBF;
  }
  return seen;
}

// Skips ASCII, the common case, eight bytes at a time.
const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    if (chunk & 0x8080808080808080ULL) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while ((p = skip_ascii(p, end)) < end) {
    const auto length = sequence_at(p, end);
    if (length < 0) return false;
    p += length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* end = p + bytes.size();
  const auto* run = p;  // start of the bytes not yet copied
  while ((p = skip_ascii(p, end)) < end) {
    const auto length = sequence_at(p, end);
    if (length > 0) {
      p += length;
      continue;
    }
    out.append(bytes.substr(run - begin, p - run));
    out.append(kReplacementCharacter);
    p -= length;
    run = p;
  }
  out.append(bytes.substr(run - begin));
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace base
