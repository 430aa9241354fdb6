#include "tls_body_write.hpp"

#include <span>

#include "lent_piece.hpp"
#include "sealed_records.hpp"
#include "socket_send.hpp"

namespace http_server {

boost::asio::awaitable<bool> write_tls_lent_body(ssl_st* ssl, boost::asio::ip::tcp::socket& socket,
                                                 std::string_view head, BodySource& source,
                                                 std::uint64_t length, const ServerOptions& options) {
  SealedRecords records(ssl);
  std::size_t since_yield = 0;
  // The head goes at once: the client sees the answer begin even while the first of the body
  // still has to be read.
  if (!records.seal(std::span<const char>(head.data(), head.size()))) co_return false;
  if (!co_await send_all(socket, records.bytes(), options.write_timeout, since_yield)) co_return false;
  records.clear();
  std::uint64_t sent = 0;
  while (sent < length) {
    // A source that ends before the announced length: closing is the only way to tell.
    const auto lent = co_await next_lent_piece(source, length - sent);
    if (!lent || !records.seal(*lent)) co_return false;
    source.drop(lent->size());
    sent += lent->size();
    if (!co_await send_all(socket, records.bytes(), options.write_timeout, since_yield)) co_return false;
    records.clear();
    if (sent < length) co_await yield_after_a_run(since_yield);
  }
  co_return true;
}

}  // namespace http_server
