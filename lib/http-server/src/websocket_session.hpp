#pragma once

// The WebSocket session of a connection whose request asked for one: the handshake with the
// header fields of the handler's answer, then the handler's session over the socket.

#include <memory>

#include "session.hpp"
#include "websocket_impl.hpp"

namespace http_server {

template <class Stream>
boost::asio::awaitable<void> run_websocket(std::shared_ptr<Connection<Stream>> conn,
                                           http::request<http::string_body> msg, Response res) {
  auto socket = std::make_unique<WebSocketImpl<Stream>>(conn);
  if (co_await socket->accept(msg, res.headers)) co_return;
  co_await res.websocket(std::move(socket));
}

}  // namespace http_server
