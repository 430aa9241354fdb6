#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace json::detail {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s);

void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace json::detail
