#pragma once

// UTF-8 helpers shared by the parsers. Every function accepts ill-formed UTF-8:
// bytes that form no character are treated as characters of no class.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace subtitle::text {

// Unicode White_Space.
bool is_white_space(char32_t c);

// The Unicode word class: Alphabetic, marks, decimal digits, connector punctuation
// and the two join controls.
bool is_word_char(char32_t c);

// Decodes the character at `pos` and moves `pos` past it; an ill-formed sequence
// gives a negative value.
std::int32_t next_char(std::string_view s, std::size_t& pos);

std::string_view trim(std::string_view s);
// The position after the run of White_Space characters that starts at `pos`.
std::size_t skip_white_space(std::string_view s, std::size_t pos);
std::string_view trim_end(std::string_view s);

// Full Unicode case mappings (root locale).
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

std::string ascii_upper(std::string_view s);

// Whether to_upper(s) == upper, without making the upper-cased text when `s` is ASCII.
bool upper_equals(std::string_view s, std::string_view upper);

}  // namespace subtitle::text
