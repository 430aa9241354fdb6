/*
 * Sends bytes straight to the socket's descriptor and suspends only when the kernel has no room.
 * send_all loops over non-blocking sends and turns to writable_within when the socket is full. The
 * caller owns since_yield and passes the same counter to send_all and yield_after_a_run, so a run
 * of sends is measured across pieces.
 */
#include "socket_send.hpp"

#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/time.hpp"

namespace http_server {

boost::asio::awaitable<bool> writable_within(boost::asio::ip::tcp::socket& socket,
                                             std::chrono::milliseconds timeout) {
  auto writable = [&socket]() -> boost::asio::awaitable<boost::system::error_code> {
    auto [ec] = co_await socket.async_wait(boost::asio::socket_base::wait_write,
                                           boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return ec;
  };
  auto waited = co_await runtime::timeout(timeout, writable());
  // Two layers: waited is false when the time ran out, and *waited is the wait's own error, false
  // on success.
  co_return waited && !*waited;
}

boost::asio::awaitable<void> let_others_run() {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

boost::asio::awaitable<void> yield_after_a_run(std::size_t& since_yield) {
  // Two pieces of 700000 bytes count 1400000, past the 1048576 limit, so the call after the second
  // yields.
  if (since_yield < kWrittenBeforeYield) co_return;
  co_await let_others_run();
  since_yield = 0;
}

boost::asio::awaitable<bool> send_all(boost::asio::ip::tcp::socket& socket, std::span<const char> bytes,
                                      std::chrono::milliseconds timeout, std::size_t& since_yield) {
  while (!bytes.empty()) {
    // Asked again after every wait: a socket closed meanwhile has none.
    const ssize_t n = ::send(socket.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      since_yield += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) co_return false;
    if (!co_await writable_within(socket, timeout)) co_return false;
    // The wait has already suspended this coroutine, so the run starts again from zero.
    since_yield = 0;
  }
  co_return true;
}

}  // namespace http_server
