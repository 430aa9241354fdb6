#pragma once

// Readers of request inputs that answer a refusal the way clients of this server expect:
// a status and a plain-text reason, before the handler runs.
//
//   auto input = http_server::json_body<DownloadInput>(req);
//   if (!input) co_return std::move(input).error();   // 415, 413, 400 or 422
//
//   auto id = http_server::path_i64(req, "id");        // 400 when not a 64-bit integer
//   auto q = http_server::query<StreamQuery>(req);     // 400 "Failed to deserialize query string: ..."

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/try.hpp"
#include "http_server/request.hpp"
#include "http_server/response.hpp"
#include "json/json.hpp"

namespace http_server {

// Larger JSON bodies are refused with 413 (the server also stops reading past it).
inline constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;

namespace detail {
// The checks before the JSON text is read: content type, body state. None when they pass.
std::optional<Response> json_body_precheck(const Request& req);
// 400 when the body is not exactly one well-formed JSON value, whatever it holds.
std::optional<Response> json_syntax_refusal(std::string_view body);
// 400 for a syntax error, 422 for a value that does not fit.
Response json_body_refusal(const json::Error& error);
}  // namespace detail

// A JSON body read as T (through json::Codec<T>): content-type application/json or
// application/*+json, at most kBodyLimit bytes, exactly one JSON value. The whole text is
// checked before it is read as T, so a body cut short is a syntax error (400) even when a value
// before the cut would not fit T (422).
template <class T>
[[nodiscard]] std::expected<T, Response> json_body(const Request& req) {
  if (auto refusal = detail::json_body_precheck(req)) return std::unexpected(std::move(*refusal));
  if (auto refusal = detail::json_syntax_refusal(req.body)) return std::unexpected(std::move(*refusal));
  AGENT_ASSIGN_OR_RETURN(auto value, json::from_str<T>(req.body), detail::json_body_refusal);
  return value;
}

// Why a query string does not fit its record: the failing key (empty when the failure is of
// the record, such as a missing key) and the reason.
struct QueryError {
  std::string key;
  std::string reason;
  static QueryError missing(std::string_view key);    // "missing field `{}`"
  static QueryError duplicate(std::string_view key);  // "duplicate field `{}`"
  static QueryError value(std::string_view key, std::string reason);
};

// The decoded pairs of a query string, with the checks every query record makes.
class QueryPairs {
 public:
  explicit QueryPairs(std::optional<std::string_view> query);
  // The key's value; none when absent; a key given twice is a duplicate.
  [[nodiscard]] std::expected<std::optional<std::string>, QueryError> take(std::string_view key) const;
  // As take, but absence is "missing field".
  [[nodiscard]] std::expected<std::string, QueryError> require(std::string_view key) const;
  // As take, for a flag written exactly "true" or "false".
  [[nodiscard]] std::expected<std::optional<bool>, QueryError> take_bool(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// T provides `static std::expected<T, QueryError> from_query(const QueryPairs&)`.
template <class T>
[[nodiscard]] std::expected<T, Response> query(const Request& req) {
  auto value = T::from_query(QueryPairs(req.query()));
  if (!value) {
    const auto& e = value.error();
    std::string text = "Failed to deserialize query string: ";
    if (!e.key.empty()) text += e.key + ": ";
    text += e.reason;
    return std::unexpected(Response::text(400, std::move(text)));
  }
  return std::move(*value);
}

// A path parameter read as a signed 64-bit integer; 400 when it is not one.
[[nodiscard]] std::expected<std::int64_t, Response> path_i64(const Request& req, std::string_view name);

}  // namespace http_server
