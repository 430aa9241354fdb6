#include "websocket_session.hpp"

#include "websocket_impl.hpp"

namespace http_server {

WebSocketImpl::WebSocketImpl(std::shared_ptr<ConnectionControl> conn, Peer peer,
                             std::unique_ptr<WsTransport> transport)
    : conn_(std::move(conn)), peer_(std::move(peer)), ws(std::move(transport)) {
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

boost::asio::awaitable<void> run_websocket_session(std::shared_ptr<ConnectionControl> conn, Peer peer,
                                                   std::unique_ptr<WsTransport> transport,
                                                   http::request<http::string_body> msg, Response res) {
  auto socket = std::make_unique<WebSocketImpl>(std::move(conn), std::move(peer), std::move(transport));
  if (co_await socket->accept(msg, res.headers)) co_return;
  co_await res.websocket(std::move(socket));
}

}  // namespace http_server
