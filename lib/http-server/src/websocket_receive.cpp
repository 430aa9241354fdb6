// What a WebSocket receives: the next message, with the control frames reported on the way.

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "websocket_impl.hpp"

namespace http_server {

boost::asio::awaitable<std::expected<WsMessage, WsError>> WebSocketImpl::receive() {
  auto op = [this]() -> boost::asio::awaitable<std::expected<WsMessage, WsError>> {
    // Control frames queued during an earlier read are handed out first, without another read.
    if (pending_.empty()) {
      boost::beast::flat_buffer buffer;
      auto [ec, n] = co_await ws.async_read(buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
      // The peer's Close becomes a message too, queued behind the Pings and Pongs that came before
      // it.
      if (ec == boost::beast::websocket::error::closed) {
        const auto& reason = ws.reason();
        WsMessage close{WsMessage::Kind::Close, std::string(reason.reason.c_str()), std::nullopt};
        if (reason.code != boost::beast::websocket::close_code::none) close.close_code = reason.code;
        pending_.push_back(std::move(close));
      } else if (ec) {
        // With control frames queued, the error is not returned now: they are delivered first, and
        // a call that finds the queue empty reads again.
        if (pending_.empty()) co_return std::unexpected(WsError(ec.message()));
      } else {
        pending_.push_back(WsMessage{ws.got_text() ? WsMessage::Kind::Text : WsMessage::Kind::Binary,
                                     boost::beast::buffers_to_string(buffer.data()), std::nullopt});
      }
    }
    // The queue holds something here: the branches above either pushed a message, found one
    // waiting or returned.
    WsMessage next = std::move(pending_.front());
    pending_.pop_front();
    co_return next;
  };
  co_return co_await on_strand(std::move(op));
}

}  // namespace http_server
