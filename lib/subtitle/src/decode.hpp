#pragma once

#include <string>
#include <string_view>

namespace subtitle::decode {

// Subtitle file bytes to UTF-8: byte-order mark, else charset detection; malformed
// sequences become U+FFFD. Returns a view of `bytes` (without its mark) when they are
// valid UTF-8 already, so that large files are not copied; `storage` holds the text
// otherwise.
std::string_view decode_bytes(std::string_view bytes, std::string& storage);

}  // namespace subtitle::decode
