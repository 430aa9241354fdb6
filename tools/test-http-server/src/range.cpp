/*
 * Parses a Range header by hand and decides whether a body is served whole, in part or not at all.
 * A text that does not parse yields a default RangeAnswer, whose kind is Whole.
 */
#include "range.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace test_http {
namespace {

// Accepts digits only and the text to its end: "12x", "+5" and a value beyond 64 bits all give
// nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeAnswer answer_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return {};
  const std::string_view range_text = header.substr(kPrefix.size());
  if (range_text.find(',') != std::string_view::npos) return {};
  const auto dash = range_text.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = range_text.substr(0, dash);
  const std::string_view last_text = range_text.substr(dash + 1);

  if (first_text.empty()) {  // suffix range: the last N bytes
    auto suffix = number(last_text);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {RangeAnswer::Kind::Unsatisfiable};
    // A suffix longer than the body is clamped: for size 10, "-4" gives 6 to 9 and "-50" gives 0
    // to 9.
    const std::uint64_t n = std::min(*suffix, size);
    return {RangeAnswer::Kind::Partial, size - n, size - 1};
  }
  auto first = number(first_text);
  if (!first) return {};
  // Avoids the wrap of 0 - 1 for an empty body, which the check against size below then turns
  // down.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto requested_last = number(last_text);
    if (!requested_last || *requested_last < *first) return {};
    last = std::min(*requested_last, last);
  }
  if (*first >= size) return {RangeAnswer::Kind::Unsatisfiable};
  return {RangeAnswer::Kind::Partial, *first, last};
}

}  // namespace test_http
