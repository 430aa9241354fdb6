#pragma once

// The WebSocket session of a connection whose request asked for one: the handshake with the
// header fields of the handler's answer, then the handler's session over the socket.

#include <memory>

#include <boost/beast/websocket.hpp>

#include "session.hpp"
#include "websocket_impl.hpp"

namespace http_server {

template <class Stream>
boost::asio::awaitable<void> run_websocket(std::shared_ptr<Connection<Stream>> conn,
                                           http::request<http::string_body> msg, Response res) {
  auto socket = std::make_unique<WebSocketImpl<Stream>>(conn);
  auto& ws = socket->ws;
  boost::beast::get_lowest_layer(conn->stream).expires_never();
  // A page is pinged once, by the event channel, and never after: no keep-alive pings and no idle
  // limit (a page that closes is seen at once on loopback). Only the handshakes are timed.
  auto timeouts = boost::beast::websocket::stream_base::timeout::suggested(boost::beast::role_type::server);
  timeouts.idle_timeout = boost::beast::websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  Headers extra = res.headers;
  ws.set_option(boost::beast::websocket::stream_base::decorator(
      [extra](boost::beast::websocket::response_type& out) { copy_fields(out, extra); }));
  auto [ec] = co_await ws.async_accept(msg, kTuple);
  if (ec) co_return;
  co_await res.websocket(std::move(socket));
}

}  // namespace http_server
