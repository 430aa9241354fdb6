#pragma once

// The WebSocket face over a connection's stream, the same for plain and TLS connections (the
// engine runs over the connection's bytes through WsStream). Every operation runs on the
// connection's strand, wherever it is called from. Its handshake, sending and receiving are
// compiled in units of their own (websocket_accept.cpp, websocket_send.cpp,
// websocket_receive.cpp).

#include <deque>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>

#include "handle_state.hpp"
#include "http_server/websocket.hpp"
#include "ws_stream.hpp"

namespace http_server {

class WebSocketImpl final : public WebSocket {
 public:
  // Control frames received and not yet taken by receive() past which the connection ends (as
  // many as the messages a hub member may have waiting).
  static constexpr std::size_t kPendingControlLimit = 1024;

  // `conn` is the connection `transport` carries: closed by abort() and by a control flood.
  WebSocketImpl(std::shared_ptr<ConnectionControl> conn, Peer peer, std::unique_ptr<WsTransport> transport);

  // The handshake: the 101 answer to `request`, with `fields` added.
  boost::asio::awaitable<boost::system::error_code> accept(
      const boost::beast::http::request<boost::beast::http::string_body>& request, Headers fields);

  boost::asio::awaitable<std::expected<void, WsError>> send_text(std::string text) override;
  boost::asio::awaitable<std::expected<void, WsError>> send_ping(std::string payload) override;
  boost::asio::awaitable<std::expected<WsMessage, WsError>> receive() override;
  boost::asio::awaitable<std::expected<void, WsError>> close(std::uint16_t code, std::string reason) override;

  void abort() override { conn_->cancel(); }
  const Peer& peer() const override { return peer_; }

 private:
  template <class Op>
  auto on_strand(Op op) -> decltype(op()) {
    auto strand = ws.get_executor();
    co_return co_await boost::asio::co_spawn(strand, std::move(op), boost::asio::use_awaitable);
  }

  std::shared_ptr<ConnectionControl> conn_;
  Peer peer_;
  std::deque<WsMessage> pending_;  // on the strand
  bool flooded_ = false;           // on the strand: past the bound, the connection is ending

 public:
  boost::beast::websocket::stream<WsStream> ws;
};

}  // namespace http_server
