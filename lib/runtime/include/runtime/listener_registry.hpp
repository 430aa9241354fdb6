// Listeners of a manager's events: each event reaches every listener, one event at a time, in
// the order of dispatch.
//
// A listener gets its own copy of each event and returns the task that handles it. The tasks of
// one event run together inside the dispatching task while the registry is locked, so a
// listener's task must never wait for its manager's commands, nor subscribe or unsubscribe: the
// manager may itself be waiting for this dispatch to end. Such calls fail at once instead of
// hanging: the registry's own calls with ListenerError::CalledFromListener, a manager's commands
// with the manager's error when it checks `called_from_listener()` first.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "runtime/listener_id.hpp"
#include "runtime/mutex.hpp"

namespace runtime {

namespace detail {

// What does not depend on the event type: which task is dispatching, and running the tasks of
// one event together on that task's executor.
class DispatchState {
 public:
  bool inside(const boost::asio::any_io_executor& caller) const;
  boost::asio::awaitable<void> run_together(std::vector<boost::asio::awaitable<void>> tasks);

 private:
  mutable std::mutex mutex_;
  std::optional<boost::asio::any_io_executor> dispatching_on_;  // under mutex_
};

template <class Listener, class Event>
boost::asio::awaitable<void> run_listener(std::shared_ptr<const Listener> listener, Event event) {
  // A listener's failure, even in making its task, stays with it.
  try {
    co_await (*listener)(std::move(event));
  } catch (...) {}
}

}  // namespace detail

template <class Event>
class ListenerRegistry {
 public:
  using Listener = std::function<boost::asio::awaitable<void>(Event)>;

  // Ids come from one process-wide counter per event type, starting at 1, never reused.
  [[nodiscard]] boost::asio::awaitable<std::expected<EventListenerId, ListenerError>> subscribe(
      Listener listener) {
    if (co_await called_from_listener()) co_return std::unexpected(ListenerError::CalledFromListener{});
    const EventListenerId id{next_id().fetch_add(1)};
    auto guard = co_await mutex_.lock();
    listeners_.insert_or_assign(id.value(), std::make_shared<const Listener>(std::move(listener)));
    co_return id;
  }

  [[nodiscard]] boost::asio::awaitable<std::expected<void, ListenerError>> unsubscribe(EventListenerId id) {
    if (co_await called_from_listener()) co_return std::unexpected(ListenerError::CalledFromListener{});
    std::shared_ptr<const Listener> removed;  // dropped after the lock
    auto guard = co_await mutex_.lock();
    auto it = listeners_.find(id.value());
    if (it == listeners_.end()) co_return std::unexpected(ListenerError::NotFound{id});
    removed = std::move(it->second);
    listeners_.erase(it);
    co_return std::expected<void, ListenerError>{};
  }

  // Locks the registry (first come, first served), runs every listener's task for its own copy
  // of `event` together inside the calling task, and unlocks once all of them have finished.
  boost::asio::awaitable<void> dispatch(Event event) {
    auto guard = co_await mutex_.lock();
    co_await dispatch_locked(std::move(event), guard);
  }

  // For a caller that dispatches several events under one lock.
  [[nodiscard]] boost::asio::awaitable<MutexGuard> lock() { co_return co_await mutex_.lock(); }
  boost::asio::awaitable<void> dispatch_locked(Event event, const MutexGuard&) {
    std::vector<boost::asio::awaitable<void>> tasks;
    tasks.reserve(listeners_.size());
    for (const auto& [id, listener] : listeners_) tasks.push_back(detail::run_listener(listener, event));
    co_await state_.run_together(std::move(tasks));
  }

  // True when the caller runs inside a listener's task of the dispatch under way (its executor
  // is that of the dispatching task). Sound because every task runs on a strand of its own
  // (runtime::spawn); tasks co_spawned straight onto the shared executor would all look alike.
  [[nodiscard]] bool inside_dispatch(const boost::asio::any_io_executor& caller) const {
    return state_.inside(caller);
  }
  [[nodiscard]] boost::asio::awaitable<bool> called_from_listener() const {
    co_return state_.inside(co_await boost::asio::this_coro::executor);
  }

 private:
  static std::atomic<std::uint64_t>& next_id() {
    static std::atomic<std::uint64_t> next{1};
    return next;
  }

  Mutex mutex_;
  // Ordered by id, so that the tasks of an event start in the order of subscription.
  std::map<std::uint64_t, std::shared_ptr<const Listener>> listeners_;  // under mutex_
  detail::DispatchState state_;
};

}  // namespace runtime
