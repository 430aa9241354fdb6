/*
 * Instantiates the receiving side of a WebSocket over TLS.
 */
#include "tls_stream.hpp"
#include "websocket_receive.hpp"

namespace http_server {

template boost::asio::awaitable<std::expected<WsMessage, WsError>> WebSocketImpl<TlsStream>::receive();

}  // namespace http_server
