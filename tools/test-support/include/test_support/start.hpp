#pragma once
// Test helpers shared by the suites.

#include <exception>
#include <future>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "runtime/runtime.hpp"

// Starts a coroutine on the shared runtime; `.get()` on the result waits for it.
template <class T>
std::future<T> start(boost::asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto wrapped = [](boost::asio::awaitable<T> inner,
                    std::shared_ptr<std::promise<T>> p) -> boost::asio::awaitable<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(inner);
        p->set_value();
      } else {
        p->set_value(co_await std::move(inner));
      }
    } catch (...) {
      p->set_exception(std::current_exception());
    }
  };
  // A task of its own (a strand), as the runtime's listener registries expect of every caller;
  // dropping the handle lets it run on.
  (void)runtime::spawn(wrapped(std::move(task), std::move(promise)));
  return future;
}

namespace test_support {

// Runs a coroutine as a task of the shared runtime and waits for its result on this thread.
template <class T>
T sync(boost::asio::awaitable<T> task) {
  return runtime::block_on(std::move(task));
}

}  // namespace test_support

using test_support::sync;
