#pragma once

// The WebSocket face over a connection's stream. Every operation runs on the connection's
// strand, wherever it is called from.

#include <deque>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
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

  boost::asio::awaitable<std::expected<void, WsError>> send_text(std::string text) override {
    auto op = [this, text = std::move(text)]() -> boost::asio::awaitable<std::expected<void, WsError>> {
      ws.text(true);
      auto [ec, n] = co_await ws.async_write(boost::asio::buffer(text),
                                             boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return std::unexpected(WsError(ec.message()));
      co_return std::expected<void, WsError>{};
    };
    co_return co_await on_strand(std::move(op));
  }

  boost::asio::awaitable<std::expected<void, WsError>> send_ping(std::string payload) override {
    auto op = [this, payload = std::move(payload)]() -> boost::asio::awaitable<std::expected<void, WsError>> {
      auto [ec] = co_await ws.async_ping(boost::beast::websocket::ping_data(payload),
                                         boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return std::unexpected(WsError(ec.message()));
      co_return std::expected<void, WsError>{};
    };
    co_return co_await on_strand(std::move(op));
  }

  boost::asio::awaitable<std::expected<WsMessage, WsError>> receive() override {
    auto op = [this]() -> boost::asio::awaitable<std::expected<WsMessage, WsError>> {
      if (pending_.empty()) {
        boost::beast::flat_buffer buffer;
        auto [ec, n] = co_await ws.async_read(buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec == boost::beast::websocket::error::closed) {
          const auto& reason = ws.reason();
          WsMessage close{WsMessage::Kind::Close, std::string(reason.reason.c_str()), std::nullopt};
          if (reason.code != boost::beast::websocket::close_code::none) close.close_code = reason.code;
          pending_.push_back(std::move(close));
        } else if (ec) {
          if (pending_.empty()) co_return std::unexpected(WsError(ec.message()));
        } else {
          pending_.push_back(WsMessage{ws.got_text() ? WsMessage::Kind::Text : WsMessage::Kind::Binary,
                                       boost::beast::buffers_to_string(buffer.data()), std::nullopt});
        }
      }
      WsMessage next = std::move(pending_.front());
      pending_.pop_front();
      co_return next;
    };
    co_return co_await on_strand(std::move(op));
  }

  boost::asio::awaitable<std::expected<void, WsError>> close(std::uint16_t code,
                                                             std::string reason) override {
    auto op = [this, code,
               reason = std::move(reason)]() -> boost::asio::awaitable<std::expected<void, WsError>> {
      auto [ec] = co_await ws.async_close(boost::beast::websocket::close_reason(
                                              static_cast<boost::beast::websocket::close_code>(code), reason),
                                          boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return std::unexpected(WsError(ec.message()));
      co_return std::expected<void, WsError>{};
    };
    co_return co_await on_strand(std::move(op));
  }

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
