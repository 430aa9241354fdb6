/*
 * Instantiates the WebSocket receive coroutine for plain connections.
 */
#include "websocket_receive.hpp"

namespace http_server {

template boost::asio::awaitable<std::expected<WsMessage, WsError>> WebSocketImpl<PlainStream>::receive();

}  // namespace http_server
