/*
 * Runs one HTTPS connection from handshake to shutdown: it takes the provider's current context,
 * wraps the socket in a TLS stream, registers the connection and, once the handshake succeeds,
 * hands it to the HTTP loop.
 */
#include "session.hpp"
#include "tls_context.hpp"
#include "tls_stream.hpp"

namespace http_server {

boost::asio::awaitable<void> tls_connection(boost::asio::ip::tcp::socket socket,
                                            std::shared_ptr<SessionShared> shared,
                                            std::shared_ptr<const TlsProvider> tls) {
  auto context = tls->current();
  if (!context) co_return;
  // OpenSSL only reads the context when it makes the connection's SSL object.
  auto& native = const_cast<boost::asio::ssl::context&>(context->impl().context);
  auto conn = std::make_shared<Connection<TlsStream>>(std::move(socket), native);
  conn->peer = peer_of(conn->stream.next_layer().socket());
  Registration registration(shared->state, conn);
  auto& tcp_layer = boost::beast::get_lowest_layer(conn->stream);
  // Bounds the handshake, so a silent peer cannot hold the connection open.
  tcp_layer.expires_after(shared->options.tls_handshake_timeout);
  auto [ec] = co_await conn->stream.async_handshake(boost::asio::ssl::stream_base::server, kTuple);
  if (ec) co_return;
  co_await run_http(conn, *shared);
  // Sets a fresh deadline, since the peer may never answer the shutdown.
  tcp_layer.expires_after(std::chrono::seconds(2));
  co_await conn->stream.async_shutdown(kTuple);
}

}  // namespace http_server
