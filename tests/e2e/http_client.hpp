#pragma once

// A real HTTP client (libcurl) for the black-box tests: exact headers, no User-Agent of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HttpAnswer {
  bool ok = false;  // the exchange completed
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::optional<std::string> header(const std::string& name) const;
  bool has_cors_header() const;
};

struct HttpCall {
  std::string method = "GET";
  std::string path;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  std::string address = "127.0.0.1";  // connected to: "[::1]" for the IPv6 loopback
};

HttpAnswer http_call(std::uint16_t port, const HttpCall& call);
