/*
 * Words the registry's errors and runs a batch of listener tasks together on the dispatching
 * coroutine's executor. While the batch runs, that executor is on record, which lets inside()
 * recognise a call coming from it.
 */
#include "runtime/listener_registry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace runtime {

namespace asio = boost::asio;

std::string ListenerError::to_string() const {
  if (const auto* missing = get<NotFound>()) {
    return fmt::format("event listener not found (id: {})", missing->id);
  }
  return "listener registry called from one of its listeners";
}

std::string ListenerError::debug() const {
  if (const auto* missing = get<NotFound>()) {
    return fmt::format("EventListenerNotFound({})", missing->id.debug());
  }
  return "CalledFromListener";
}

namespace detail {

bool DispatchState::inside(const asio::any_io_executor& caller) const {
  std::lock_guard lock(mutex_);
  // With no batch running there is nothing on record, and the answer is false for every caller.
  return dispatching_on_ && *dispatching_on_ == caller;
}

asio::awaitable<void> DispatchState::run_together(std::vector<asio::awaitable<void>> tasks) {
  if (tasks.empty()) co_return;
  auto ex = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(ex, std::declval<asio::awaitable<void>>(), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(tasks.size());
  // Deferred operations have not started yet: the tasks begin when the group is awaited below,
  // after the executor is on record.
  for (auto& task : tasks) ops.push_back(asio::co_spawn(ex, std::move(task), asio::deferred));

  {
    std::lock_guard lock(mutex_);
    dispatching_on_ = ex;
  }
  // Clearing in a destructor covers an await that throws as well as a normal end; a record left
  // behind would make later calls look as if they came from a listener.
  struct Reset {
    DispatchState* self;
    ~Reset() {
      std::lock_guard lock(self->mutex_);
      self->dispatching_on_.reset();
    }
  } reset{this};
  // The tasks run together on the dispatching task's own executor, not on tasks of their own.
  co_await asio::experimental::make_parallel_group(std::move(ops))
      .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
}

}  // namespace detail
}  // namespace runtime
