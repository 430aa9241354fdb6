/*
 * Instantiates run_websocket for PlainStream, so the WebSocket session over plain connections is
 * compiled here.
 */
#include "websocket_session.hpp"

namespace http_server {

template boost::asio::awaitable<void> run_websocket<PlainStream>(std::shared_ptr<Connection<PlainStream>>,
                                                                 http::request<http::string_body>, Response);

}  // namespace http_server
