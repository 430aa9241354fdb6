// The registry of download listeners and the delivery of one event to all of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "download/event.hpp"
#include "runtime/mutex.hpp"

namespace download {

struct EventListenerId {
  std::uint64_t value = 0;
  std::string to_string() const { return std::to_string(value); }
  std::string debug() const { return "EventListenerId(" + to_string() + ")"; }
  friend auto operator<=>(const EventListenerId&, const EventListenerId&) = default;
};

// A listener gets its own copy of each event and returns the task that handles it; the call
// itself should only copy into the task what it needs.
//
// The task runs inside the dispatching task (the command loop or a worker) while the registry
// is locked, so events reach listeners one at a time, in dispatch order. Therefore a listener's
// task must never wait for a download command (add, remove, resume, pause, get, list) nor
// subscribe or unsubscribe: the command loop may itself be waiting for this dispatch to end.
// Commands called from a listener's task fail at once with ManagerError::CalledFromListener
// instead of hanging; to read an item, use DownloadManager::read_item, which reads the queue
// without the command loop.
using DownloadListener = std::function<boost::asio::awaitable<void>(DownloadEvent)>;

class ListenerError {
 public:
  explicit ListenerError(EventListenerId id) : id_(id) {}
  EventListenerId id() const { return id_; }
  // "event listener not found (id: 3)"
  std::string to_string() const;
  // "EventListenerNotFound(EventListenerId(3))"
  std::string debug() const;
  friend bool operator==(const ListenerError&, const ListenerError&) = default;

 private:
  EventListenerId id_;
};

class ListenerRegistry {
 public:
  // Ids come from one process-wide counter of this registry kind, starting at 1.
  boost::asio::awaitable<EventListenerId> subscribe(DownloadListener listener);
  boost::asio::awaitable<std::expected<void, ListenerError>> unsubscribe(EventListenerId id);

  // Locks the registry, runs every listener's task for its own copy of `event` together inside
  // the calling task, and unlocks once all of them have finished. Listener failures are caught
  // and dropped.
  boost::asio::awaitable<void> dispatch(DownloadEvent event);

  // Locks the registry (waiting first come, first served) for a caller that dispatches several
  // events under one lock with dispatch_locked.
  boost::asio::awaitable<runtime::MutexGuard> lock();
  boost::asio::awaitable<void> dispatch_locked(DownloadEvent event, const runtime::MutexGuard& held);

  // True when the caller runs inside a listener's task of the dispatch under way (its executor
  // is that of the dispatching task).
  bool inside_dispatch(const boost::asio::any_io_executor& caller) const;

 private:
  runtime::Mutex mutex_;
  std::unordered_map<std::uint64_t, DownloadListener> listeners_;  // under mutex_
  mutable std::mutex dispatching_mutex_;
  std::optional<boost::asio::any_io_executor> dispatching_on_;  // under dispatching_mutex_
};

}  // namespace download

template <>
struct fmt::formatter<download::ListenerError> : fmt::formatter<std::string_view> {
  auto format(const download::ListenerError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
