/*
 * Parses semantic version text and orders the results. parse_version works from left to right: the
 * number and dot helpers cut what they have read off the front of one shared view, and what is
 * left after the patch number is split into pre-release and build parts. The first error ends the
 * parse. Ordering compares the three numbers, then the pre-release identifiers, then the build
 * identifiers.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
bool is_numeric(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

// On success the digits are removed from the front of `text`; on an error it stays as it was.
// `36+force` gives 36 and leaves `+force`.
std::expected<std::uint64_t, std::string> read_number(std::string_view& text, std::string_view what) {
  std::size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  if (n == 0) {
    return std::unexpected(
        text.empty()
            ? fmt::format("unexpected end of input while parsing {} version number", what)
            : fmt::format("unexpected character '{}' while parsing {} version number", text[0], what));
  }
  // 0 alone is accepted, 01 is not.
  if (n > 1 && text[0] == '0')
    return std::unexpected(fmt::format("invalid leading zero in {} version number", what));
  std::uint64_t value = 0;
  // The range holds digits and nothing else, so the one error left is a value beyond 64 bits.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + n, value);
  if (ec != std::errc{})
    return std::unexpected(fmt::format("value of {} version number exceeds u64::MAX", what));
  text.remove_prefix(n);
  return value;
}

std::expected<void, std::string> expect_dot(std::string_view& text, std::string_view next) {
  if (text.empty() || text[0] != '.') {
    return std::unexpected(
        text.empty() ? fmt::format("unexpected end of input while parsing {} version number", next)
                     : fmt::format("unexpected character '{}' after {} version number", text[0], next));
  }
  text.remove_prefix(1);
  return {};
}

// `text` comes without its leading `-` or `+`. An empty segment is an error, which covers empty
// text, a trailing dot and two dots in a row: `rc.` yields rc and then fails.
std::expected<std::vector<std::string>, std::string> read_identifiers(std::string_view text, bool pre) {
  std::vector<std::string> out;
  while (true) {
    const auto dot = text.find('.');
    const auto ident = text.substr(0, dot);
    if (ident.empty())
      return std::unexpected(
          fmt::format("empty identifier segment in {}", pre ? "pre-release identifier" : "build metadata"));
    if (!std::ranges::all_of(ident, is_ident_char)) {
      return std::unexpected(
          fmt::format("unexpected character in {}", pre ? "pre-release identifier" : "build metadata"));
    }
    // Build identifiers may have leading zeros: 1.0.0+001 parses, 1.0.0-001 does not.
    if (pre && is_numeric(ident) && ident.size() > 1 && ident[0] == '0') {
      return std::unexpected("invalid leading zero in pre-release identifier");
    }
    out.emplace_back(ident);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = is_numeric(a[i]), bn = is_numeric(b[i]);
    if (an && bn) {
      // Parsed pre-release numbers have no leading zeros, so the longer one is larger and equal
      // lengths compare as text: 10 beats 9. Nothing is converted to an integer, so long numbers
      // cannot overflow.
      if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
      if (const auto c = a[i] <=> b[i]; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (const auto c = a[i] <=> b[i]; c != 0) {
      return c;
    }
  }
  // When one list is the beginning of the other, the longer ranks higher: rc.1 is above rc.
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // This last step ranks 1.0.0+force above 1.0.0; a caller that wants plain precedence clears
  // `build` first, as is_newer does.
  return compare_identifiers(a.build, b.build);
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  if (text.empty()) return std::unexpected("empty string, expected a semver version");
  Version v;
  auto major = read_number(text, "major");
  if (!major) return std::unexpected(major.error());
  if (auto dot = expect_dot(text, "minor"); !dot) return std::unexpected(dot.error());
  auto minor = read_number(text, "minor");
  if (!minor) return std::unexpected(minor.error());
  if (auto dot = expect_dot(text, "patch"); !dot) return std::unexpected(dot.error());
  auto patch = read_number(text, "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major, v.minor = *minor, v.patch = *patch;
  // The first `+` is located before a `-` is looked for, since build metadata may contain hyphens:
  // 1.0.0+a-b has no pre-release.
  const auto plus = text.find('+');
  auto head = text.substr(0, plus);
  if (!head.empty()) {
    if (head[0] != '-')
      return std::unexpected(fmt::format("unexpected character '{}' after patch version number", head[0]));
    auto pre = read_identifiers(head.substr(1), true);
    if (!pre) return std::unexpected(pre.error());
    v.pre = std::move(*pre);
  }
  if (plus != std::string_view::npos) {
    auto build = read_identifiers(text.substr(plus + 1), false);
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
  }
  return v;
}

}  // namespace updater
