/*
 * Turns what a handler reads from a request (JSON body, query string, path parameter) into typed
 * values, or into the refusal to answer with. The body checks yield a ready Response, where
 * nullopt means no objection; query lookups yield a QueryError and path_i64 a 400. The query
 * string is parsed once, when QueryPairs is built, and require and take_bool both go through take,
 * so a repeated key is refused in all three.
 */
#include "http_server/extract.hpp"

#include <charconv>

#include "base/try.hpp"
#include "blanks.hpp"
#include "url/url.hpp"

namespace http_server {
namespace {

// application/json, or application/<anything>+json, parameters allowed.
bool is_json_content_type(std::string_view value) {
  // Without a ';' find gives npos, and substr then keeps the whole value.
  const std::string_view mime = trim_blanks(value.substr(0, value.find(';')));
  const auto slash = mime.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = mime.substr(0, slash);
  const std::string_view subtype = mime.substr(slash + 1);
  if (!iequals(type, "application")) return false;
  if (iequals(subtype, "json")) return true;
  // The size must exceed 5 so that something precedes the suffix: "vnd.api+json" passes, a bare
  // "+json" does not.
  return subtype.size() > 5 && iequals(subtype.substr(subtype.size() - 5), "+json");
}

}  // namespace

namespace detail {

// The content type is judged first, so a body that is both mistyped and too large gets 415, not
// 413.
std::optional<Response> json_body_precheck(const Request& req) {
  const auto type = req.headers.get("content-type");
  if (!type || !is_json_content_type(*type)) {
    return Response::text(415, "Expected request with `Content-Type: application/json`");
  }
  if (req.body_state == BodyState::TooLarge) {
    return Response::text(413, "Failed to buffer the request body: length limit exceeded");
  }
  if (req.body_state == BodyState::Unreadable) {
    return Response::text(400, "Failed to buffer the request body: the connection failed");
  }
  return std::nullopt;
}

std::optional<Response> json_syntax_refusal(std::string_view body) {
  json::Reader reader(body);
  auto checked = reader.skip_value();
  // Runs only when the value itself was read, so the error reported is the first one met.
  if (checked) checked = reader.finish();
  if (checked) return std::nullopt;
  return json_body_refusal(checked.error());
}

Response json_body_refusal(const json::Error& error) {
  if (error.is_syntax()) {
    return Response::text(400, "Failed to parse the request body as JSON: " + error.to_string());
  }
  std::string text = "Failed to deserialize the JSON body into the target type: ";
  if (!error.path().empty()) text += error.path() + ": ";
  text += error.to_string();
  return Response::text(422, std::move(text));
}

}  // namespace detail

QueryError QueryError::missing(std::string_view key) {
  return {"", "missing field `" + std::string(key) + "`"};
}

QueryError QueryError::duplicate(std::string_view key) {
  return {"", "duplicate field `" + std::string(key) + "`"};
}

QueryError QueryError::value(std::string_view key, std::string reason) {
  return {std::string(key), std::move(reason)};
}

QueryPairs::QueryPairs(std::optional<std::string_view> query) {
  if (query) pairs_ = url::form_urlencoded_parse(*query);
}

// Goes on after a match, because a second one is an error even when the values agree: "a=1&a=1" is
// refused. An absent key is no error here and gives nullopt.
std::expected<std::optional<std::string>, QueryError> QueryPairs::take(std::string_view key) const {
  std::optional<std::string> found;
  for (const auto& [k, v] : pairs_) {
    if (k != key) continue;
    if (found) return std::unexpected(QueryError::duplicate(key));
    found = v;
  }
  return found;
}

std::expected<std::string, QueryError> QueryPairs::require(std::string_view key) const {
  AGENT_ASSIGN_OR_RETURN(auto value, take(key));
  if (!value) return std::unexpected(QueryError::missing(key));
  return std::move(*value);
}

// The match is exact: "True", "1" and an empty value are errors, while an absent key gives
// nullopt.
std::expected<std::optional<bool>, QueryError> QueryPairs::take_bool(std::string_view key) const {
  AGENT_ASSIGN_OR_RETURN(auto value, take(key));
  if (!value) return std::nullopt;
  if (*value != "true" && *value != "false")
    return std::unexpected(QueryError::value(key, "provided string was not `true` or `false`"));
  return *value == "true";
}

// A missing parameter reads as empty text and so gets the same 400 as a malformed one.
std::expected<std::int64_t, Response> path_i64(const Request& req, std::string_view name) {
  const auto text = req.param(name).value_or("");
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  // A leading "+" is allowed; from_chars knows only "-".
  const bool plus = !text.empty() && text.front() == '+';
  const auto* begin = text.data() + (plus ? 1 : 0);
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // The whole text must be one number in range: "+5" gives 5, "12x" stops before the end, and a
  // too large number sets ec. "+-5" needs its own test, since from_chars would accept the "-5"
  // after the skipped sign.
  if (text.empty() || (plus && (begin == end || *begin == '-')) || ec != std::errc() || ptr != end) {
    return std::unexpected(
        Response::text(400, "Invalid URL: Cannot parse `" + std::string(text) + "` to a `i64`"));
  }
  return value;
}

}  // namespace http_server
