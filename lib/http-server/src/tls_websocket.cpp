/*
 * Instantiates run_websocket for TLS connections, so the session's forwarding to that stream is
 * compiled here.
 */
#include "tls_stream.hpp"
#include "websocket_session.hpp"

namespace http_server {

template boost::asio::awaitable<void> run_websocket<TlsStream>(std::shared_ptr<Connection<TlsStream>>,
                                                               http::request<http::string_body>, Response);

}  // namespace http_server
