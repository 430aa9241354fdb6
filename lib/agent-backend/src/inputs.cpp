/*
 * Turns the raw input of a request, a JSON string or the query pairs, into the typed values the
 * route handlers take. The first value that does not fit ends the reading with an error in place
 * of the whole input. Addresses in JSON and in the proxy query both go through absolute_url, so
 * they are judged alike and refused with the same text.
 */
#include "agent_backend/inputs.hpp"

#include "base/quote.hpp"
#include "base/try.hpp"

namespace agent_backend {

std::expected<url::Url, std::string> absolute_url(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed)
    return std::unexpected(std::string(parsed.error().to_string()) + ": " + base::debug_quote(text));
  return std::move(*parsed);
}

}  // namespace agent_backend

json::Result<agent_backend::AbsoluteUrl> json::Codec<agent_backend::AbsoluteUrl>::read(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto text, r.read_string("a string representing an URL"));
  auto parsed = agent_backend::absolute_url(text);
  if (!parsed) return std::unexpected(r.fix(json::Error(std::move(parsed).error())));
  return agent_backend::AbsoluteUrl{std::move(*parsed)};
}

namespace agent_backend {

std::expected<StreamQuery, http_server::QueryError> StreamQuery::from_query(
    const http_server::QueryPairs& q) {
  StreamQuery out;
  AGENT_ASSIGN_OR_RETURN(auto session, q.take("playback-session"));
  // A missing session becomes an empty string, so the handler cannot tell the one from the other.
  out.playback_session = session.value_or("");
  AGENT_ASSIGN_OR_RETURN(auto pd, q.take_bool("pd"));
  out.pd = pd.value_or(false);
  return out;
}

std::expected<CloseQuery, http_server::QueryError> CloseQuery::from_query(const http_server::QueryPairs& q) {
  CloseQuery out;
  AGENT_ASSIGN_OR_RETURN(auto session, q.take("playback-session"));
  out.playback_session = session.value_or("");
  // Two layers come back: a failed take ends the reading, while an absent reason leaves
  // `out.reason` at its default and only a present one is parsed.
  auto reason = q.take("reason");
  if (!reason) return std::unexpected(std::move(reason).error());
  if (*reason) {
    auto parsed = service_records::parse_finish_reason(**reason);
    if (!parsed) return std::unexpected(http_server::QueryError::value("reason", parsed.error().message()));
    out.reason = *parsed;
  }
  return out;
}

std::expected<ProxyQuery, http_server::QueryError> ProxyQuery::from_query(const http_server::QueryPairs& q) {
  AGENT_ASSIGN_OR_RETURN(auto text, q.require("url"));
  auto parsed = absolute_url(text);
  if (!parsed) return std::unexpected(http_server::QueryError::value("url", std::move(parsed).error()));
  return ProxyQuery{std::move(*parsed)};
}

}  // namespace agent_backend
