#pragma once

// One HTTP request as the handlers see it: no engine types, the body already read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http_server {

// Header fields in arrival order. Names compare without regard to letter case; values are
// kept as the bytes that came.
class Headers {
 public:
  void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  // Replaces every field of that name by one.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);

  // The first value of the field, or none.
  std::optional<std::string_view> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool iequals(std::string_view a, std::string_view b);

// The remote end of the connection a request came on.
struct Peer {
  std::string address;  // "127.0.0.1"
  std::uint16_t port = 0;
  std::string to_string() const { return address + ":" + std::to_string(port); }
};

// Whether the body could be read whole.
enum class BodyState {
  Complete,
  TooLarge,    // longer than the server's body limit; `body` is empty
  Unreadable,  // the connection failed while reading it; `body` is empty
};

struct Request {
  std::string method;  // "GET", as sent
  std::string target;  // the request target exactly as sent: path and query, undecoded
  Headers headers;
  std::string body;
  BodyState body_state = BodyState::Complete;
  Peer peer;
  // Path parameters of the matched route, percent-decoded, in pattern order.
  std::vector<std::pair<std::string, std::string>> params;

  // The target up to "?", not decoded.
  std::string_view path() const;
  // The text after the first "?", none when there is no "?".
  std::optional<std::string_view> query() const;
  // The decoded value of a path parameter, or none.
  std::optional<std::string_view> param(std::string_view name) const;
};

}  // namespace http_server
