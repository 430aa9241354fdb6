#pragma once

#include <string_view>

namespace http_client {

// The standard reason phrase of a status code ("No Content" for 204), or
// "<unknown status code>" for a code without one.
std::string_view reason_phrase(int status);

// 400 to 599.
constexpr bool is_error_status(int status) { return status >= 400 && status <= 599; }

}  // namespace http_client
