/*
 * Runs one plain connection from its accepted socket through its HTTP session, then shuts down the
 * sending side.
 */
#include "session.hpp"

namespace http_server {

boost::asio::awaitable<void> plain_connection(boost::asio::ip::tcp::socket socket,
                                              std::shared_ptr<SessionShared> shared) {
  auto conn = std::make_shared<Connection<PlainStream>>(std::move(socket));
  conn->peer = peer_of(conn->stream.socket());
  Registration registration(shared->state, conn);
  co_await run_http(conn, *shared);
  boost::system::error_code ec;
  // The error is dropped: the peer may have gone already.
  conn->stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
}

}  // namespace http_server
