/*
 * Suspends the calling coroutine on a steady timer that runs on its own executor.
 */
#include "runtime/time.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace runtime {

boost::asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  auto [error] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  // as_tuple delivers a cut-short wait as an error value, which is turned into an abort here.
  if (error) detail::throw_aborted();
  co_await detail::throw_if_cancelled();
}

std::string_view to_string(Elapsed) { return "deadline has elapsed"; }

}  // namespace runtime
