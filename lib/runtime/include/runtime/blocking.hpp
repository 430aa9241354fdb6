#pragma once
// Blocking work (SQLite, file metadata, hashing) runs on a dedicated pool of up to 16
// threads, started as the work needs them, so it never stalls the runtime's threads.
//
// If the awaiting task is cancelled, the await ends at once with operation_aborted;
// the function itself cannot be interrupted and runs to its end, its result dropped.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/detail/waiter.hpp"

namespace runtime {

namespace detail {

// Queues `job` on the blocking pool.
void post_blocking(std::move_only_function<void()> job);

// What a blocking call and its awaiting coroutine share: the job runs on after
// the coroutine was cancelled, so neither may rely on the other's lifetime.
template <class F>
struct BlockingCall {
  using R = std::invoke_result_t<F&>;
  explicit BlockingCall(F f) : function(std::move(f)) {}

  std::optional<F> function;  // destroyed on the blocking thread once it ran
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
  std::exception_ptr error;

  void run() {
    try {
      if constexpr (std::is_void_v<R>) {
        std::invoke(*function);
        value.emplace(true);
      } else {
        value.emplace(std::invoke(*function));
      }
    } catch (...) {
      error = std::current_exception();
    }
    function.reset();
  }
};

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(F f) {
  using R = std::invoke_result_t<F&>;
  auto call = std::make_shared<BlockingCall<F>>(std::move(f));
  auto enqueue = [call](const WaiterPtr& waiter) {
    post_blocking([call, waiter] {
      call->run();
      if (waiter->claim()) waiter->wake();
    });
  };
  auto withdraw = [](const WaiterPtr& waiter) { return waiter->claim(); };
  co_await suspend(enqueue, withdraw);
  co_await throw_if_cancelled();
  if (call->error) std::rethrow_exception(call->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*call->value);
}

}  // namespace detail

// Jobs handed to the blocking pool since the start, by every caller: what a piece of work costs
// in thread hand-offs is the difference around it.
std::size_t blocking_jobs_posted();

// Runs `f` on the blocking pool and resumes on the caller's executor with its
// result; an exception from `f` is rethrown here.
template <class F>
boost::asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> spawn_blocking(F&& f) {
  return detail::run_blocking<std::decay_t<F>>(std::forward<F>(f));
}

}  // namespace runtime
