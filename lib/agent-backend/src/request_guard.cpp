/*
 * Decides whether a request is let through to the routes, by two separate layers that answer 403
 * in their place. request_guard judges the user agent, the origin and the run's marker, while
 * host_check compares the Host field with the server's own names and port. Each layer prepares
 * what it compares against once, when it is built, and shares it between requests. The judging
 * itself lies in guard_admits and host_admitted, plain functions that need no running server.
 */
#include "agent_backend/request_guard.hpp"

#include <algorithm>

#include "agent_backend/app_state.hpp"
#include "agent_backend/cors.hpp"
#include "build_settings/build_settings.hpp"
#include "http_server/websocket.hpp"

namespace agent_backend {
namespace {

bool offers_token_protocol(const http_server::Request& req, std::string_view marker) {
  return http_server::is_websocket_upgrade(req) &&
         http_server::offers_subprotocol(req, token_protocol(marker));
}

}  // namespace

std::string token_protocol(std::string_view marker) { return "tessaro." + std::string(marker); }

// The user agent and origin rules come first and hold even when there is no marker. After them one
// proof of the marker is enough: in the user agent, as an offered WebSocket subprotocol or in the
// token header. A preflight is let through without one.
bool guard_admits(const http_server::Request& req, std::string_view marker,
                  std::span<const std::string> allowed_origins) {
  const auto user_agent = req.headers.get("user-agent");
  if (!user_agent) return false;
  const bool visible = std::all_of(user_agent->begin(), user_agent->end(),
                                   [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
  if (!visible) return false;
  if (const auto origin = req.headers.get("origin");
      origin && std::find(allowed_origins.begin(), allowed_origins.end(), *origin) == allowed_origins.end()) {
    return false;
  }
  if (marker.empty()) return true;
  if (user_agent->find(marker) != std::string_view::npos) return true;
  if (offers_token_protocol(req, marker)) return true;
  // A missing header compares unequal to any marker, so it needs no test of its own.
  if (req.headers.get(kTokenHeader) == marker) return true;
  // An own Origin is known here: the request names one, or rule 3 had refused it.
  return req.method == "OPTIONS" && req.headers.contains("origin") &&
         req.headers.contains("access-control-request-method");
}

http_server::Layer request_guard(const AppState& state) {
  // Copies, so the layer keeps the marker and origins of this moment whatever `state` holds later.
  auto marker = std::make_shared<const std::string>(state.marker);
  auto origins = std::make_shared<const std::vector<std::string>>(allowed_origins(state));
  return
      [marker, origins](http_server::Request req,
                        const http_server::Handler& next) -> boost::asio::awaitable<http_server::Response> {
        if (!guard_admits(req, *marker, *origins)) co_return http_server::Response::empty(403);
        // A page's WebSocket opens only when the answer names the subprotocol it was admitted with.
        const bool by_protocol = !marker->empty() && offers_token_protocol(req, *marker);
        // The request is moved away here, so `by_protocol` has to be worked out before this call.
        auto res = co_await next(std::move(req));
        if (by_protocol && res.status == 101)
          res.headers.set("Sec-WebSocket-Protocol", token_protocol(*marker));
        co_return res;
      };
}

std::vector<std::string> own_hosts(std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return {"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix,
          std::string(build_settings::kLocalTlsHost) + suffix};
}

// Exactly one Host field must be there, and it must equal one of `hosts` in full, port included,
// with case ignored. For port 8080, "LOCALHOST:8080" fits, while "localhost" alone does not.
bool host_admitted(const http_server::Request& req, std::span<const std::string> hosts) {
  std::optional<std::string_view> host;
  for (const auto& [name, value] : req.headers.fields()) {
    if (!http_server::iequals(name, "host")) continue;
    // A second Host field refuses the request even if both hold the same value.
    if (host) return false;
    host = value;
  }
  return host && std::any_of(hosts.begin(), hosts.end(),
                             [&](const std::string& own) { return http_server::iequals(own, *host); });
}

http_server::Layer host_check(std::uint16_t port) {
  auto hosts = std::make_shared<const std::vector<std::string>>(own_hosts(port));
  return [hosts](http_server::Request req,
                 const http_server::Handler& next) -> boost::asio::awaitable<http_server::Response> {
    if (!host_admitted(req, *hosts)) co_return http_server::Response::empty(403);
    co_return co_await next(std::move(req));
  };
}

}  // namespace agent_backend
