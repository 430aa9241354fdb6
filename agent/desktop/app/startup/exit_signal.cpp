#include "startup/exit_signal.hpp"

#include <csignal>
#include <exception>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/runtime.hpp"

namespace desktop {
namespace {

boost::asio::awaitable<int> next_exit_signal() {
  boost::asio::signal_set signals(co_await boost::asio::this_coro::executor, SIGINT, SIGTERM);
  co_return co_await signals.async_wait(boost::asio::use_awaitable);
}

}  // namespace

int wait_for_exit_signal() {
  // Spawned straight onto the runtime's executor rather than through block_on: the wait is
  // never aborted, and a promise hands the signal back to this thread.
  std::promise<int> received;
  auto received_future = received.get_future();
  boost::asio::co_spawn(runtime::executor(), next_exit_signal(),
                        [&received](std::exception_ptr error, int signal) {
                          if (error) {
                            received.set_exception(error);
                          } else {
                            received.set_value(signal);
                          }
                        });
  return received_future.get();
}

}  // namespace desktop
