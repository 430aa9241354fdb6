// What a WebSocket sends: text messages, Pings and the Close.

#include <boost/asio/buffer.hpp>

#include "websocket_impl.hpp"

namespace http_server {

// Sends one whole text message on the connection's strand. The text moves into the operation
// because the write only borrows its bytes, which must live until it completes.
boost::asio::awaitable<std::expected<void, WsError>> WebSocketImpl::send_text(std::string text) {
  auto op = [this, text = std::move(text)]() -> boost::asio::awaitable<std::expected<void, WsError>> {
    // The text flag belongs to the stream, not to the call; nothing is awaited between setting it
    // and starting the write.
    ws.text(true);
    auto [ec, n] =
        co_await ws.async_write(boost::asio::buffer(text), boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return std::unexpected(WsError(ec.message()));
    co_return std::expected<void, WsError>{};
  };
  co_return co_await on_strand(std::move(op));
}

// Success means that the Ping was written, not that a Pong came back. The payload must fit a
// control frame, 125 bytes at most.
boost::asio::awaitable<std::expected<void, WsError>> WebSocketImpl::send_ping(std::string payload) {
  auto op = [this, payload = std::move(payload)]() -> boost::asio::awaitable<std::expected<void, WsError>> {
    auto [ec] = co_await ws.async_ping(boost::beast::websocket::ping_data(payload),
                                       boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return std::unexpected(WsError(ec.message()));
    co_return std::expected<void, WsError>{};
  };
  co_return co_await on_strand(std::move(op));
}

// Takes longer than a send: it completes after the peer's own Close and the transport's teardown,
// or on an error. The code takes two bytes of the control frame, which leaves 123 for the reason.
boost::asio::awaitable<std::expected<void, WsError>> WebSocketImpl::close(std::uint16_t code,
                                                                          std::string reason) {
  auto op = [this, code,
             reason = std::move(reason)]() -> boost::asio::awaitable<std::expected<void, WsError>> {
    auto [ec] = co_await ws.async_close(
        boost::beast::websocket::close_reason(static_cast<boost::beast::websocket::close_code>(code), reason),
        boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return std::unexpected(WsError(ec.message()));
    co_return std::expected<void, WsError>{};
  };
  co_return co_await on_strand(std::move(op));
}

}  // namespace http_server
