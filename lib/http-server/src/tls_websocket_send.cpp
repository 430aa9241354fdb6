/*
 * Instantiates what a WebSocket over TLS sends: text messages, Pings and the Close. Each member is
 * named by itself, as the whole class is not instantiated here.
 */
#include "tls_stream.hpp"
#include "websocket_send.hpp"

namespace http_server {

template boost::asio::awaitable<std::expected<void, WsError>> WebSocketImpl<TlsStream>::send_text(
    std::string);
template boost::asio::awaitable<std::expected<void, WsError>> WebSocketImpl<TlsStream>::send_ping(
    std::string);
template boost::asio::awaitable<std::expected<void, WsError>> WebSocketImpl<TlsStream>::close(std::uint16_t,
                                                                                              std::string);

}  // namespace http_server
