/*
 * Instantiates the WebSocket handshake for TLS connections in a unit of its own.
 */
#include "tls_stream.hpp"
#include "websocket_accept.hpp"

namespace http_server {

template boost::asio::awaitable<boost::system::error_code> WebSocketImpl<TlsStream>::accept(
    const boost::beast::http::request<boost::beast::http::string_body>&, Headers);

}  // namespace http_server
