#pragma once

#include <curl/curl.h>

#include "http_client/error.hpp"

namespace http_client::detail {

// The error of a failed transfer: its kind from the curl code, curl's own text as the detail.
Error error_from_curl(CURLcode code, const char* error_buffer, std::string url);

}  // namespace http_client::detail
