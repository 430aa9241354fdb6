#pragma once
// The process-wide asynchronous runtime: one io_context run by
// max(2, hardware_concurrency) threads, started on first use and stopped at exit.
//
// Every task should be started with `spawn` (or `block_on`): each task runs on its
// own strand, which serialises its body with its cancellation, so `abort()` takes
// effect at the task's next suspension point and the body never runs past it.
// Tasks co_spawned directly onto `executor()` work, but cannot be aborted safely.
//
// GCC 12.2 destroys closure and aggregate temporaries that appear inside a
// co_await expression twice: name such a lambda before passing it, e.g.
// `auto job = [db] {...}; co_await spawn_blocking(std::move(job));`.
//
// Deviation: `block_on` rethrows, on the calling thread, an exception that escaped
// the task (a programmer error); it must not be called from a runtime thread.

#include <atomic>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

#include "base/format.hpp"
#include "runtime/detail/waiter.hpp"

namespace runtime {

// The executor of the shared runtime (starts it on first use).
boost::asio::any_io_executor executor();

// Stops the runtime and joins its threads and the blocking pool. Safe to call more
// than once; also runs at exit. The runtime is not restarted afterwards.
void shutdown();

// True on a thread of the runtime.
bool on_runtime_thread();

enum class JoinError {
  Cancelled,  // aborted before it finished
  Panicked,   // the task ended with an exception
};

std::string_view to_string(JoinError error);

namespace detail {

// A new strand on the runtime: the executor a spawned task runs on.
boost::asio::any_io_executor make_task_executor();

// The part of a task's shared state that does not depend on its result type.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
 public:
  explicit TaskCore(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}
  virtual ~TaskCore() = default;

  const boost::asio::any_io_executor& strand() const { return strand_; }
  boost::asio::cancellation_slot slot() { return signal_.slot(); }

  void abort();
  bool abort_requested() const { return abort_requested_.load(std::memory_order_acquire); }
  bool is_finished() const;

  // Called on the strand once the result is stored; wakes every joiner.
  void finish();

  // Parks until finish() has run.
  boost::asio::awaitable<void> wait_finished();

 private:
  boost::asio::any_io_executor strand_;
  boost::asio::cancellation_signal signal_;  // used on the strand only
  std::atomic<bool> abort_requested_{false};
  mutable std::mutex mutex_;
  bool finished_ = false;  // under mutex_; also read on the strand
  std::vector<WaiterPtr> joiners_;
};

template <class T>
class TaskState final : public TaskCore {
 public:
  using TaskCore::TaskCore;
  // Written on the strand before finish(), read by joiners after it.
  std::optional<std::expected<T, JoinError>> result;
};

template <class T>
boost::asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> state,
                                      boost::asio::awaitable<T> body) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
      state->result.emplace();
    } else {
      T value = co_await std::move(body);
      state->result.emplace(std::in_place, std::move(value));
    }
  } catch (...) {
    state->result.emplace(std::unexpected(state->abort_requested() ? JoinError::Cancelled
                                                                   : JoinError::Panicked));
  }
}

template <class T>
std::shared_ptr<TaskState<T>> start_task(boost::asio::awaitable<T> body) {
  auto state = std::make_shared<TaskState<T>>(make_task_executor());
  boost::asio::co_spawn(
      state->strand(), run_task<T>(state, std::move(body)),
      boost::asio::bind_cancellation_slot(state->slot(), [state](std::exception_ptr) {
        // An exception here means the body never started (aborted first).
        if (!state->result) state->result.emplace(std::unexpected(JoinError::Cancelled));
        state->finish();
      }));
  return state;
}

// Runs `inner`, keeping an escaping exception for the blocked caller to rethrow.
template <class T>
boost::asio::awaitable<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>> capture_outcome(
    boost::asio::awaitable<T> inner, std::exception_ptr* error) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(inner);
      co_return true;
    } else {
      co_return co_await std::move(inner);
    }
  } catch (...) {
    *error = std::current_exception();
  }
  co_return std::nullopt;
}

// Blocks the calling thread until `state` finished.
void wait_blocking(TaskCore& task);

}  // namespace detail

// Owns the result of a spawned task. Dropping it detaches the task.
template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;

  // Cancels the task: it stops at its next suspension point (or before it starts)
  // and its body does not resume. No effect once it finished.
  void abort() { state_->abort(); }

  bool is_finished() const { return state_->is_finished(); }

  // Waits for the task and hands over its result; call once.
  boost::asio::awaitable<std::expected<T, JoinError>> join() {
    auto state = state_;
    co_await state->wait_finished();
    co_return std::move(*state->result);
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `task` on the runtime, on a strand of its own.
template <class T>
JoinHandle<T> spawn(boost::asio::awaitable<T> task) {
  return JoinHandle<T>(detail::start_task<T>(std::move(task)));
}

// Runs `task` on the runtime and blocks the calling thread until it finishes.
template <class T>
T block_on(boost::asio::awaitable<T> task) {
  std::exception_ptr error;
  auto state = detail::start_task(detail::capture_outcome<T>(std::move(task), &error));
  detail::wait_blocking(*state);
  if (error) std::rethrow_exception(error);
  if (!state->result || !*state->result || !**state->result) std::terminate();
  if constexpr (!std::is_void_v<T>) return std::move(***state->result);
}

}  // namespace runtime
