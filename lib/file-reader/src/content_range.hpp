// Reading the Content-Range header of a ranged answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace file_reader::detail {

// True when every character is visible ASCII, a space or a tab (what a header value may hold).
bool is_visible_ascii(std::string_view value);

// The total after the first "/": an optional "+" and decimal digits that fit 64 bits, nothing
// else. None for "*", a missing "/" or anything else.
std::optional<std::uint64_t> content_range_total(std::string_view value);

// The first offset of "bytes F-L/T" (unit compared without case). None when it does not parse.
std::optional<std::uint64_t> content_range_first(std::string_view value);

// A decimal number: an optional "+" then one or more digits, within 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace file_reader::detail
