#pragma once
// The process-wide asynchronous runtime: max(2, cores) event loops (the cores the process may
// run on), one thread each, started on first use and stopped at exit; new work goes to each in turn.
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

#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "base/format.hpp"

namespace runtime {

// The executor of one of the runtime's loops, the next one at each call (starts it on first use).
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

// A task's strand, its abort signal, its joiners and how it ended: src/task_core.hpp.
class TaskCore;

// What a task's body returned, stored on the task's strand before the task finishes.
template <class T>
using TaskValue = std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>;

// Starts `body` on a new strand of the runtime.
std::shared_ptr<TaskCore> start_task(boost::asio::awaitable<void> body);
void abort_task(TaskCore& task);
bool task_finished(const TaskCore& task);
// Waits until the task has finished; how it failed, when it ended without its value.
boost::asio::awaitable<std::optional<JoinError>> join_task(std::shared_ptr<TaskCore> task);
// Blocks the calling thread until the task has finished; what escaped its body, if anything.
std::exception_ptr wait_blocking(TaskCore& task);

template <class T>
boost::asio::awaitable<void> store_value(boost::asio::awaitable<T> body, std::shared_ptr<TaskValue<T>> out) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(body);
    out->emplace(true);
  } else {
    T value = co_await std::move(body);
    out->emplace(std::move(value));
  }
}

}  // namespace detail

// Owns the result of a spawned task. Dropping it detaches the task.
template <class T>
class JoinHandle {
 public:
  JoinHandle(std::shared_ptr<detail::TaskCore> task, std::shared_ptr<detail::TaskValue<T>> value)
      : task_(std::move(task)), value_(std::move(value)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;

  // Cancels the task: it stops at its next suspension point (or before it starts)
  // and its body does not resume. No effect once it finished.
  void abort() { detail::abort_task(*task_); }

  bool is_finished() const { return detail::task_finished(*task_); }

  // Waits for the task and hands over its result; call once.
  [[nodiscard]] boost::asio::awaitable<std::expected<T, JoinError>> join() {
    auto task = task_;
    auto value = value_;
    if (auto failure = co_await detail::join_task(std::move(task))) co_return std::unexpected(*failure);
    if constexpr (std::is_void_v<T>) {
      co_return std::expected<void, JoinError>{};
    } else {
      co_return std::move(**value);
    }
  }

 private:
  std::shared_ptr<detail::TaskCore> task_;
  std::shared_ptr<detail::TaskValue<T>> value_;
};

// Starts `task` on the runtime, on a strand of its own.
template <class T>
JoinHandle<T> spawn(boost::asio::awaitable<T> task) {
  auto value = std::make_shared<detail::TaskValue<T>>();
  auto core = detail::start_task(detail::store_value<T>(std::move(task), value));
  return JoinHandle<T>(std::move(core), std::move(value));
}

// Runs `task` on the runtime and blocks the calling thread until it finishes.
template <class T>
T block_on(boost::asio::awaitable<T> task) {
  auto value = std::make_shared<detail::TaskValue<T>>();
  auto core = detail::start_task(detail::store_value<T>(std::move(task), value));
  if (auto escaped = detail::wait_blocking(*core)) std::rethrow_exception(escaped);
  if (!*value) std::terminate();
  if constexpr (!std::is_void_v<T>) return std::move(**value);
}

}  // namespace runtime
