#include "http_server/websocket.hpp"

#include <algorithm>
#include <cctype>

namespace http_server {
namespace {

// Whether a comma-separated header value lists `token` (letter case aside).
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (iequals(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

bool is_websocket_upgrade(const Request& req) {
  const auto connection = req.headers.get("connection");
  const auto upgrade = req.headers.get("upgrade");
  return req.method == "GET" && connection && lists_token(*connection, "upgrade") && upgrade &&
         lists_token(*upgrade, "websocket") && req.headers.get("sec-websocket-version") == "13" &&
         req.headers.contains("sec-websocket-key");
}

Response websocket_upgrade(const Request& req, WebSocketSession session) {
  if (!is_websocket_upgrade(req)) return Response::text(400, "Expected a WebSocket upgrade request");
  Response res = Response::empty(101);
  res.websocket = std::move(session);
  return res;
}

}  // namespace http_server
