/*
 * Builds the quoted copy in one pass from left to right: ASCII goes byte by byte, longer sequences
 * by the length their lead byte announces.
 */
#include "base/quote.hpp"

#include <iterator>

#include <fmt/format.h>

namespace base {

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    // Each `continue` here resumes the outer loop, so only bytes without a short escape reach the
    // checks below.
    switch (c) {
      case '"':
        out += "\\\"";
        ++p;
        continue;
      case '\\':
        out += "\\\\";
        ++p;
        continue;
      case '\n':
        out += "\\n";
        ++p;
        continue;
      case '\r':
        out += "\\r";
        ++p;
        continue;
      case '\t':
        out += "\\t";
        ++p;
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
      ++p;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++p;
      continue;
    }
    // Multi-byte: C1 control characters are escaped, the rest kept. Bytes that do not form a
    // sequence are kept as they are.
    auto len = static_cast<std::ptrdiff_t>(c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2);
    // A sequence cut off by the end of the text shrinks to what is left, so nothing past `end` is
    // read.
    if (end - p < len) len = end - p;
    if (c == 0xC2 && len == 2 && p[1] >= 0x80 && p[1] <= 0x9F) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", p[1]);
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
    }
    p += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace base
