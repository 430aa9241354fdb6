/*
 * Instantiates the sending half of the WebSocket for plain connections: text, ping and close, each
 * a coroutine that reports failure as a WsError in its result.
 */
#include "websocket_send.hpp"

namespace http_server {

template boost::asio::awaitable<std::expected<void, WsError>> WebSocketImpl<PlainStream>::send_text(
    std::string);
template boost::asio::awaitable<std::expected<void, WsError>> WebSocketImpl<PlainStream>::send_ping(
    std::string);
template boost::asio::awaitable<std::expected<void, WsError>> WebSocketImpl<PlainStream>::close(std::uint16_t,
                                                                                                std::string);

}  // namespace http_server
