#pragma once

// What every connection of one serving pass shares, and how a connection starts: the serving
// loop sees only these, not the engine that speaks HTTP on the stream.

#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "handle_state.hpp"
#include "http_server/response.hpp"
#include "http_server/server.hpp"

namespace http_server {

// Asynchronous operations answer (error, result...) instead of throwing.
inline constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

struct SessionShared {
  std::shared_ptr<const Handler> handler;
  ServerOptions options;
  std::shared_ptr<HandleState> state;
};

// Runs one accepted plain connection until it ends.
boost::asio::awaitable<void> plain_connection(boost::asio::ip::tcp::socket socket,
                                              std::shared_ptr<SessionShared> shared);

// Runs one accepted connection over TLS (handshake with the provider's current context first).
boost::asio::awaitable<void> tls_connection(boost::asio::ip::tcp::socket socket,
                                            std::shared_ptr<SessionShared> shared,
                                            std::shared_ptr<const TlsProvider> tls);

}  // namespace http_server
