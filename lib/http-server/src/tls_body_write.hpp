#pragma once

// The head and body of a TLS answer whose source lends its buffer, sealed into records of ours
// and written to the socket many records at a time, past the TLS stream's one-record writes.

#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http_server/response.hpp"
#include "http_server/server.hpp"

struct ssl_st;

namespace http_server {

// Writes `head`, then the `length` bytes of `source`, on the connection of `ssl` over `socket`.
// Only between operations of the TLS stream. False when the source fails or ends early, the
// socket fails, or it takes nothing for the write timeout.
boost::asio::awaitable<bool> write_tls_lent_body(ssl_st* ssl, boost::asio::ip::tcp::socket& socket,
                                                 std::string_view head, BodySource& source,
                                                 std::uint64_t length, const ServerOptions& options);

}  // namespace http_server
