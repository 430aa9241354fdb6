// UTF-8 checks and conversions shared by every reader of outside text.
#pragma once

#include <string>
#include <string_view>

namespace base {

// True when `bytes` are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// `bytes` read as UTF-8 the way the Encoding Standard decodes them: each maximal subpart of an
// ill-formed sequence becomes one U+FFFD, everything else is kept as it is.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of `code_point` (a Unicode scalar value).
void append_utf8(std::string& out, char32_t code_point);

// The longest start of `text` of at most `max_bytes` that ends before a character, never
// inside a UTF-8 sequence.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace base
