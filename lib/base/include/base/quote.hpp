#pragma once

#include <string>
#include <string_view>

namespace base {

// `text` in double quotes for debug forms and log fields: `"` and `\` are escaped, line feed,
// carriage return and tab become \n \r \t, NUL becomes \0 and every other control character
// (C0, DEL and C1) becomes \u{hex}, so that a value can neither forge nor garble a line.
[[nodiscard]] std::string debug_quote(std::string_view text);

}  // namespace base
