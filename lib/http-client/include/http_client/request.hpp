#pragma once

#include <string>

#include "http_client/headers.hpp"

namespace http_client {

struct Request {
  std::string method = "GET";
  std::string url;  // absolute http:// or https:// URL
  HeaderMap headers;
  std::string body;  // sent when not empty, and always for POST

  static Request get(std::string url);
  static Request post(std::string url, std::string body);
};

}  // namespace http_client
