#pragma once

// The request guard in front of every route of the main router: only the agent's own web view
// (its user agent carries the per-run token) gets through, and no page of a foreign origin,
// whatever it sends.
//
// Decision, first rule that decides:
//   1. no User-Agent: refused;
//   2. a User-Agent byte other than tab or visible ASCII: refused;
//   3. an Origin that is not one of the agent's own (the CORS allow-list): refused;
//   4. an empty token: admitted;
//   5. the User-Agent contains the token: admitted;
//   6. otherwise refused.
// A refusal is 403 with an empty body and no header of its own (and so no CORS header).
// The raw path plays no part: "/ws/" paths and any spelling of a path are judged alike.

#include <span>
#include <string>
#include <string_view>

#include "http_server/request.hpp"
#include "http_server/response.hpp"

namespace agent_backend {

bool guard_admits(const http_server::Request& req, std::string_view marker,
                  std::span<const std::string> allowed_origins);

// The guard as the outermost layer; reads the token and the origins from AppState::global.
http_server::Layer request_guard();

}  // namespace agent_backend
