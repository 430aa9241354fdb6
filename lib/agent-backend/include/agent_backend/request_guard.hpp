#pragma once

// The request guard in front of every route of the main router: only the agent's own web view
// (it shows the per-run token) gets through, and no page of a foreign origin, whatever it sends.
//
// Decision, first rule that decides:
//   1. no User-Agent: refused;
//   2. a User-Agent byte other than tab or visible ASCII: refused;
//   3. an Origin that is not one of the agent's own (the CORS allow-list): refused;
//   4. an empty token: admitted;
//   5. the User-Agent contains the token: admitted (the web view adds it to what its pages load,
//      fetch and are redirected to, and shows it to the agent's own frames alone);
//   6. a WebSocket upgrade that offers the subprotocol token_protocol(token): admitted (the web
//      view sends its handshakes with its own user agent, which holds no token); its 101 answer
//      names that subprotocol;
//   7. a kTokenHeader field that is the token: admitted (the agent's service worker, whose
//      fetches carry the web view's own user agent too);
//   8. an OPTIONS request that names a method to ask for (a CORS preflight, which carries none
//      of these) of an own Origin: admitted; the CORS layer answers it without any route;
//   9. otherwise refused.
// A refusal is 403 with an empty body and no header of its own (and so no CORS header).
// The raw path plays no part: "/ws/" paths and any spelling of a path are judged alike.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http_server/request.hpp"
#include "http_server/response.hpp"

namespace agent_backend {

class AppState;

bool guard_admits(const http_server::Request& req, std::string_view marker,
                  std::span<const std::string> allowed_origins);

// "tessaro.{token}": the subprotocol that the agent's own pages offer for their WebSocket.
std::string token_protocol(std::string_view marker);
// The field in which the agent's service worker names the token.
inline constexpr std::string_view kTokenHeader = "tessaro-token";

// The guard as the outermost layer, with the token and the origins of `state`.
http_server::Layer request_guard(const AppState& state);

// The Host check in front of each server of the agent: a request reaches it only when its Host
// names the loopback server itself, so that a page of another name that resolves to 127.0.0.1
// (DNS rebinding) cannot read it. The names are "127.0.0.1", "localhost", "[::1]" and the local
// TLS host, each with the port the server listens on; letter case aside.
std::vector<std::string> own_hosts(std::uint16_t port);
// Whether the request has one Host and it is one of `hosts`.
bool host_admitted(const http_server::Request& req, std::span<const std::string> hosts);
// The check as a layer for the server on `port`; a refusal is the guard's (403, empty, no header).
http_server::Layer host_check(std::uint16_t port);

}  // namespace agent_backend
