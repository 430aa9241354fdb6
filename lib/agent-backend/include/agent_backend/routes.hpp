#pragma once

// The route tables of the local server.

#include <cstdint>

#include "http_server/response.hpp"

namespace agent_backend {

class AppState;

// 200 "Hello, World!" as text/plain; charset=utf-8.
boost::asio::awaitable<http_server::Response> hello(http_server::Request req);

// Every route of the local HTTP API over `state` (which outlives the routes), without layers.
// Routes whose handlers are not here yet answer 404.
http_server::Handler main_routes(AppState& state);

// main_routes inside the CORS layer, inside the request guard, inside the Host check for
// `port`: what the plain HTTP and the HTTPS servers serve, each on its own port.
http_server::Handler main_router(AppState& state, std::uint16_t port);

// GET /hello inside the CORS layer and the Host check for the presence port: the presence
// endpoint.
http_server::Handler presence_router(const AppState& state);

// GET /stream/{file} alone, without guard or CORS: the secure-vod scheme's router.
http_server::Handler stream_router(AppState& state);

}  // namespace agent_backend
