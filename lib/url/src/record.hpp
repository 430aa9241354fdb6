// The URL record the parser works on, before it is serialised into a Url.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace url {

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host; nullopt is the null host
  std::optional<std::uint16_t> port;
  // A list path is kept serialised: every segment preceded by '/', so the empty list is "".
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// A read-only view of a parsed Url's components, used as the base of a parse.
struct UrlView {
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  std::optional<std::string_view> host;
  std::optional<std::uint16_t> port;
  std::string_view path;
  bool opaque_path = false;
  std::optional<std::string_view> query;
};

// Default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;
bool is_special_scheme(std::string_view scheme) noexcept;

// The basic URL parser without state override.
std::expected<UrlRecord, ParseError> parse_record(std::string_view input, const UrlView* base);
// The pathname setter's run of the parser: path start state with a state override.
void parse_pathname_into(UrlRecord& url, std::string_view input);

// Conversions between a record and the Url that holds its serialisation.
class UrlBuilder {
 public:
  static Url build(const UrlRecord& record);
  static UrlView view_of(const Url& url);
  static UrlRecord record_of(const Url& url);
};

}  // namespace url
