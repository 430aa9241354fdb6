/*
 * Keeps the listeners of download events and hands each event to them at the same time. A dispatch
 * holds the registry's mutex from before the first listener is called until the last task has
 * ended, so a subscribe or unsubscribe that comes meanwhile waits. While tasks run, the
 * dispatcher's executor is recorded, and inside_dispatch compares a caller's executor with it to
 * tell whether the call comes from within a listener.
 */
#include "download/listeners.hpp"

#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace download {

namespace asio = boost::asio;

namespace {

// Process-wide, apart from the content library's counter.
std::atomic<std::uint64_t> g_next_listener_id{1};

// A listener's failure stays with it.
asio::awaitable<void> contained(asio::awaitable<void> task) {
  try {
    // Awaiting inside the try also catches what the listener throws after it has suspended, not
    // just at its start.
    co_await std::move(task);
  } catch (...) {
  }
}

}  // namespace

std::string ListenerError::to_string() const {
  return "event listener not found (id: " + id_.to_string() + ")";
}

std::string ListenerError::debug() const { return "EventListenerNotFound(" + id_.debug() + ")"; }

asio::awaitable<EventListenerId> ListenerRegistry::subscribe(DownloadListener listener) {
  const EventListenerId id{g_next_listener_id.fetch_add(1, std::memory_order_seq_cst)};
  auto guard = co_await mutex_.lock();
  listeners_.insert_or_assign(id.value, std::move(listener));
  co_return id;
}

asio::awaitable<std::expected<void, ListenerError>> ListenerRegistry::unsubscribe(
    EventListenerId id) {
  // Declared outside the locked block, so the listener and whatever it captured are destroyed
  // after the mutex is free again.
  DownloadListener removed;
  {
    auto guard = co_await mutex_.lock();
    auto it = listeners_.find(id.value);
    if (it == listeners_.end()) co_return std::unexpected(ListenerError(id));
    removed = std::move(it->second);
    listeners_.erase(it);
  }
  co_return std::expected<void, ListenerError>{};
}

asio::awaitable<runtime::MutexGuard> ListenerRegistry::lock() { co_return co_await mutex_.lock(); }

asio::awaitable<void> ListenerRegistry::dispatch(DownloadEvent event) {
  auto guard = co_await mutex_.lock();
  co_await dispatch_locked(std::move(event), guard);
}

asio::awaitable<void> ListenerRegistry::dispatch_locked(DownloadEvent event,
                                                        const runtime::MutexGuard&) {
  auto ex = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(ex, std::declval<asio::awaitable<void>>(), asio::deferred));
  std::vector<Op> ops;
  for (auto& [id, listener] : listeners_) {
    try {
      // Deferred: no task starts until the group below launches it. The event is not moved, since
      // the next listener needs it too.
      ops.push_back(asio::co_spawn(ex, contained(listener(event)), asio::deferred));
    } catch (...) {
      // A listener that fails to even make its task takes no part.
    }
  }
  if (ops.empty()) co_return;

  {
    // Guards the recorded executor alone and is never held across a co_await.
    std::lock_guard lock(dispatching_mutex_);
    dispatching_on_ = ex;
  }
  struct Reset {
    ListenerRegistry* self;
    // Runs on an exception from the wait as well, so a finished dispatch leaves no executor behind
    // that would make inside_dispatch answer true.
    ~Reset() {
      std::lock_guard lock(self->dispatching_mutex_);
      self->dispatching_on_.reset();
    }
  } reset{this};
  // The tasks run together on the dispatching task's own executor, not on tasks of their own.
  co_await asio::experimental::make_parallel_group(std::move(ops))
      .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
}

bool ListenerRegistry::inside_dispatch(const asio::any_io_executor& caller) const {
  std::lock_guard lock(dispatching_mutex_);
  return dispatching_on_ && *dispatching_on_ == caller;
}

}  // namespace download
