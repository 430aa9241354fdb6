/*
 * Reads the query strings of player requests into typed records. Each reader walks the
 * form-decoded pairs in order, skips names it does not know and stops at the first error, and a
 * known name may appear once at most. Stream and close queries may lack their keys, but a proxy
 * query must have its `url`.
 */
#include "service_records/player_query.hpp"

#include <fmt/format.h>

#include "base/quote.hpp"
#include "base/try.hpp"
#include "json/error.hpp"

namespace service_records {
namespace {

constexpr std::string_view kSession = "playback-session";

QueryError duplicate(std::string_view key) { return QueryError(fmt::format("duplicate field `{}`", key)); }

// Matches the exact lower-case words, so `1`, `True` and an empty value are errors that name the
// key.
std::expected<bool, QueryError> parse_bool(std::string_view key, std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return std::unexpected(QueryError("provided string was not `true` or `false`", std::string(key)));
}

}  // namespace

std::expected<StreamQuery, QueryError> read_stream_query(std::string_view query) {
  StreamQuery out;
  bool seen_session = false, seen_pd = false;
  for (auto& [name, value] : url::form_urlencoded_parse(query)) {
    if (name == kSession) {
      // A flag is kept because the field's content cannot tell: a first value may have been empty.
      // This check comes before parsing, yet `pd=x&pd=true` still fails on `x`, the earlier pair.
      if (seen_session) return std::unexpected(duplicate(name));
      seen_session = true;
      out.playback_session = std::move(value);
    } else if (name == "pd") {
      if (seen_pd) return std::unexpected(duplicate(name));
      seen_pd = true;
      AGENT_ASSIGN_OR_RETURN(auto pd, parse_bool(name, value));
      out.pd = pd;
    }
  }
  return out;
}

std::expected<CloseQuery, QueryError> read_close_query(std::string_view query) {
  CloseQuery out;
  bool seen_session = false, seen_reason = false;
  for (auto& [name, value] : url::form_urlencoded_parse(query)) {
    if (name == kSession) {
      if (seen_session) return std::unexpected(duplicate(name));
      seen_session = true;
      out.playback_session = std::move(value);
    } else if (name == "reason") {
      if (seen_reason) return std::unexpected(duplicate(name));
      seen_reason = true;
      auto reason = parse_finish_reason(value);
      // The enum error knows nothing of the query, so its message is wrapped again with the key.
      if (!reason) return std::unexpected(QueryError(reason.error().message(), name));
      out.reason = *reason;
    }
  }
  return out;
}

std::expected<ProxyQuery, QueryError> read_proxy_query(std::string_view query) {
  std::optional<url::Url> target;
  for (auto& [name, value] : url::form_urlencoded_parse(query)) {
    if (name != "url") continue;
    // The optional doubles as the seen flag, since a URL that fails to parse returns at once and
    // leaves no later pair to check.
    if (target) return std::unexpected(duplicate(name));
    auto parsed = url::Url::parse(value);
    if (!parsed)
      return std::unexpected(
          QueryError(fmt::format("{}: {}", parsed.error().to_string(), base::debug_quote(value)), name));
    target = std::move(*parsed);
  }
  if (!target) return std::unexpected(QueryError("missing field `url`"));
  return ProxyQuery{std::move(*target)};
}

}  // namespace service_records
