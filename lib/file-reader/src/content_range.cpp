/*
 * Extracts the first offset and the total from a Content-Range value. Both go through parse_u64,
 * which gives none for malformed or overflowing digits, never a partial number. The two are read
 * independently: the last offset is not examined, nor is the first compared with the total.
 */
#include "content_range.hpp"

#include <limits>

namespace file_reader::detail {

bool is_visible_ascii(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t' || c == ' ') continue;
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps: 18446744073709551615 passes, while a final 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> content_range_total(std::string_view value) {
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return parse_u64(value.substr(slash + 1));
}

std::optional<std::uint64_t> content_range_first(std::string_view value) {
  constexpr std::string_view kUnit = "bytes";
  if (value.size() < kUnit.size()) return std::nullopt;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUnit[i]) return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  const auto digits = value.find_first_not_of(" \t");
  // At least one blank must follow the unit, so "bytes=0-9" gives none.
  if (digits == 0 || digits == std::string_view::npos) return std::nullopt;
  value.remove_prefix(digits);
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = value.substr(0, dash);
  // parse_u64 would accept a leading "+", which is not allowed here.
  if (first.empty() || first.front() == '+') return std::nullopt;
  return parse_u64(first);
}

}  // namespace file_reader::detail
