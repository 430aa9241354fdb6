#pragma once

// The route handlers of the local server, as the route tables bind them.

#include "agent_backend/inputs.hpp"
#include "http_server/response.hpp"

namespace agent_backend {

class AppState;

// GET /stream/{file}: the media of a live playback session, with byte ranges.
boost::asio::awaitable<http_server::Response> stream_handler(AppState& state, http_server::Request req,
                                                             StreamQuery query);
// POST /stream/close: closes a live playback session.
boost::asio::awaitable<http_server::Response> close_stream_handler(AppState& state, http_server::Request req,
                                                                   CloseQuery query);
// GET /{*rest}: the embedded web assets.
boost::asio::awaitable<http_server::Response> asset_handler(AppState& state, http_server::Request req);
// /proxy: a subtitle file fetched for the page, SubRip and SAMI turned into WebVTT.
boost::asio::awaitable<http_server::Response> proxy_handler(http_server::Request req, ProxyQuery query);
// Around the whole /proxy route: a request to show the answer as a page or in a frame is
// refused (403), and every answer carries "X-Content-Type-Options: nosniff" and
// "Content-Security-Policy: sandbox" and none of Set-Cookie, Set-Cookie2 and Clear-Site-Data.
http_server::Layer relayed_answer_layer();

}  // namespace agent_backend
