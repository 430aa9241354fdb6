#pragma once

// The WebSocket face over a connection's stream. Every operation runs on the connection's
// strand, wherever it is called from. Its handshake, sending and receiving are defined apart
// (websocket_accept.hpp, websocket_send.hpp, websocket_receive.hpp) and instantiated in units
// of their own.

#include <deque>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include "connection.hpp"
#include "http_server/websocket.hpp"

namespace http_server {

template <class Stream>
class WebSocketImpl final : public WebSocket {
 public:
  // Control frames received and not yet taken by receive() past which the connection ends (as
  // many as the messages a hub member may have waiting).
  static constexpr std::size_t kPendingControlLimit = 1024;

  explicit WebSocketImpl(std::shared_ptr<Connection<Stream>> conn)
      : conn_(std::move(conn)), ws(conn_->stream) {
    ws.control_callback([this](boost::beast::websocket::frame_type kind, boost::beast::string_view payload) {
      using boost::beast::websocket::frame_type;
      if (kind == frame_type::close || flooded_) return;
      // The engine answers each Ping itself while it reads on; what waits here is only the
      // report of each. A peer that sends more than the bound before a message is taken is cut
      // off, so a flood of control frames cannot fill the memory.
      if (pending_.size() >= kPendingControlLimit) {
        flooded_ = true;
        conn_->cancel();
        return;
      }
      pending_.push_back(WsMessage{kind == frame_type::ping ? WsMessage::Kind::Ping : WsMessage::Kind::Pong,
                                   std::string(payload), std::nullopt});
    });
  }

  // The handshake: the 101 answer to `request`, with `fields` added (websocket_accept.hpp).
  boost::asio::awaitable<boost::system::error_code> accept(
      const boost::beast::http::request<boost::beast::http::string_body>& request, Headers fields);

  boost::asio::awaitable<std::expected<void, WsError>> send_text(std::string text) override;
  boost::asio::awaitable<std::expected<void, WsError>> send_ping(std::string payload) override;
  boost::asio::awaitable<std::expected<WsMessage, WsError>> receive() override;
  boost::asio::awaitable<std::expected<void, WsError>> close(std::uint16_t code, std::string reason) override;

  void abort() override { conn_->cancel(); }
  const Peer& peer() const override { return conn_->peer; }

 private:
  template <class Op>
  auto on_strand(Op op) -> decltype(op()) {
    auto strand = boost::beast::get_lowest_layer(conn_->stream).get_executor();
    co_return co_await boost::asio::co_spawn(strand, std::move(op), boost::asio::use_awaitable);
  }

  std::shared_ptr<Connection<Stream>> conn_;
  std::deque<WsMessage> pending_;  // on the strand
  bool flooded_ = false;           // on the strand: past the bound, the connection is ending

 public:
  boost::beast::websocket::stream<Stream&> ws;
};

}  // namespace http_server
