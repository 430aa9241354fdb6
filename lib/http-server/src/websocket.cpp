/*
 * Recognizes a WebSocket upgrade request and builds the 101 answer that carries the handler's
 * session. Header values that are lists are split at commas and matched item by item, so
 * `keep-alive, Upgrade` counts as an upgrade.
 */
#include "http_server/websocket.hpp"

#include <algorithm>
#include <cctype>

namespace http_server {
namespace {

// Whether an item of a comma-separated header value (spaces and tabs around it aside) satisfies
// `matches`.
template <class Matches>
bool any_list_item(std::string_view value, Matches matches) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (matches(item)) return true;
    if (comma == std::string_view::npos) break;
    // For `a, b` this leaves ` b`, whose space the next pass trims.
    value.remove_prefix(comma + 1);
  }
  return false;
}

// Whether a comma-separated header value lists `token` (letter case aside).
bool lists_token(std::string_view value, std::string_view token) {
  return any_list_item(value, [token](std::string_view item) { return iequals(item, token); });
}

}  // namespace

bool is_websocket_upgrade(const Request& req) {
  const auto connection = req.headers.get("connection");
  const auto upgrade = req.headers.get("upgrade");
  // Either header may be missing, so each is tested before it is dereferenced.
  return req.method == "GET" && connection && lists_token(*connection, "upgrade") && upgrade &&
         lists_token(*upgrade, "websocket") && req.headers.get("sec-websocket-version") == "13" &&
         req.headers.contains("sec-websocket-key");
}

// The offer may be spread over several header fields, so every field of that name is searched. The
// protocol itself must match in letter case, unlike the tokens above.
bool offers_subprotocol(const Request& req, std::string_view protocol) {
  return std::ranges::any_of(req.headers.fields(), [protocol](const auto& field) {
    return iequals(field.first, "sec-websocket-protocol") &&
           any_list_item(field.second, [protocol](std::string_view item) { return item == protocol; });
  });
}

Response websocket_upgrade(const Request& req, WebSocketSession session) {
  // For any other request the session is discarded and never runs.
  if (!is_websocket_upgrade(req)) return Response::text(400, "Expected a WebSocket upgrade request");
  Response res = Response::empty(101);
  res.websocket = std::move(session);
  return res;
}

}  // namespace http_server
