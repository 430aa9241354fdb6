#pragma once

// Writing base64 (RFC 4648) in its two alphabets. Readers differ in what they forgive, so each
// keeps its own.

#include <string>
#include <string_view>

namespace base {

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The standard alphabet, padded with "=" to a multiple of four characters, on one line.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// The URL-safe alphabet (section 5), without padding.
[[nodiscard]] std::string base64url_encode(std::string_view bytes);

}  // namespace base
