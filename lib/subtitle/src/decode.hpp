#pragma once

#include <string>
#include <string_view>

namespace subtitle::decode {

// Subtitle file bytes to UTF-8: byte-order mark, else charset detection over all the bytes;
// malformed sequences become U+FFFD. Returns a view of `bytes` (without its mark) when they
// decode to themselves, so that large files are not copied; `storage` holds the text
// otherwise.
std::string_view decode_bytes(std::string_view bytes, std::string& storage);

enum class Utf8Form { Ascii, NonAscii, Invalid };
// Whether the bytes are valid UTF-8, and whether they hold other than ASCII.
Utf8Form utf8_form(std::string_view bytes);

// Bytes the charset detector cannot tell from ASCII, so that any answer of it decodes them to
// themselves: 7-bit, without NUL (a sign of UTF-16), ESC (ISO-2022) or "~{" (HZ). Only these
// skip the detector.
bool decodes_to_itself(std::string_view bytes);

}  // namespace subtitle::decode
