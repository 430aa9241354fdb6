// The download manager: the command loop over the queue, its three workers and its listeners.
//
//   auto manager = co_await download::DownloadManager::create(content_dir);  // queue.db beside it
//   auto id = co_await manager->add(url, metadata);
//   co_await manager->subscribe(listener);   // see DownloadListener about what it must not do
//
// Requests travel as DownloadCommand values on a command queue with room for one; the loop
// carries them out one at a time: queue operation, events (each awaited), reply, work signal.
//
// Workers. The loop starts three workers through a WorkerFactory (default: the real download
// workers) with, each: the shared block, its own receiver of the work signal (the version current
// then counts as seen) and a clone of the cancellation token. A worker:
//   - waits with `co_await signal.changed()` (false: the signal closed, end the loop);
//   - claims with shared->queue.claim_next() and drives the item through the queue's worker
//     face (queue.hpp): set_path, set_filesize, set_downloaded, transition(claim, ...), get;
//   - reports, each with `co_await shared->dispatch_event(event)` before its next step:
//     Started (file did not exist) or Resumed (it did), Downloading {id, downloaded, filesize}
//     at most every 250 ms, then Completed {id} after transition to Completed and set_path,
//     Failed {id, error} after transition to Failed, or Paused {id} when it stopped on
//     ItemNotInProgress and get() finds the item Paused;
//   - ends at once when the token is cancelled, leaving its item InProgress.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "db_util/error.hpp"
#include "download/event.hpp"
#include "download/item.hpp"
#include "download/listeners.hpp"
#include "download/metadata.hpp"
#include "download/queue.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/watch.hpp"
#include "url/url.hpp"

namespace download {

// The state the manager shares with its command loop and its workers.
struct ManagerShared {
  ManagerShared(std::filesystem::path dir, DownloadQueue queue)
      : dir(std::move(dir)), queue(std::move(queue)) {}

  std::filesystem::path dir;  // where the workers write the downloaded files
  DownloadQueue queue;
  ListenerRegistry listeners;

  // Locks the listeners, hands each its copy of `event`, waits for all, unlocks.
  boost::asio::awaitable<void> dispatch_event(DownloadEvent event) {
    return listeners.dispatch(std::move(event));
  }
};

using WorkSignal = runtime::WatchSender<std::monostate>;
using WorkSignalReceiver = runtime::WatchReceiver<std::monostate>;

// Starts one worker task.
using WorkerFactory = std::function<runtime::JoinHandle<void>(
    std::shared_ptr<ManagerShared>, WorkSignalReceiver, runtime::CancellationToken)>;

// The real download workers. Until they exist in this library, workers that only wait for the
// signal to close or the token to fire.
WorkerFactory default_worker_factory();

// Why DownloadManager::create failed.
class OpenError {
 public:
  enum class Kind { NoParentDirectory, Queue };
  static OpenError no_parent_directory(std::filesystem::path dir);
  static OpenError queue(db_util::Error error);

  Kind kind() const { return kind_; }
  // "download directory has no parent: {}" or the queue's opening error.
  std::string to_string() const;
  std::string debug() const;

 private:
  OpenError(Kind kind, std::string text, std::string debug)
      : kind_(kind), text_(std::move(text)), debug_(std::move(debug)) {}
  Kind kind_;
  std::string text_;
  std::string debug_;
};

// The failure of a manager command.
class ManagerError {
 public:
  enum class Kind {
    Queue,               // the queue refused or failed (queue_error())
    Unavailable,         // the loop has ended or dropped the command
    CalledFromListener,  // called inside a listener's task, where it would never be answered
  };
  static ManagerError from_queue(QueueError error);
  static ManagerError unavailable();
  static ManagerError called_from_listener();

  Kind kind() const { return kind_; }
  const QueueError* queue_error() const { return queue_ ? &*queue_ : nullptr; }

  // The queue error's text, "download manager unavailable", or
  // "download command called from a download listener".
  std::string to_string() const;
  std::string debug() const;

  friend bool operator==(const ManagerError&, const ManagerError&) = default;

 private:
  explicit ManagerError(Kind kind, std::optional<QueueError> queue = std::nullopt)
      : kind_(kind), queue_(std::move(queue)) {}
  Kind kind_;
  std::optional<QueueError> queue_;
};

namespace command {
template <class T>
using Reply = runtime::OneshotSender<std::expected<T, QueueError>>;

struct Add { url::Url url; Metadata metadata; Reply<ItemId> reply; };
struct Remove { ItemId id; Reply<Item> reply; };
struct Resume { ItemId id; Reply<void> reply; };
struct Pause { ItemId id; Reply<void> reply; };
struct Get { ItemId id; Reply<std::optional<Item>> reply; };
struct List { Reply<std::vector<Item>> reply; };
}  // namespace command

using DownloadCommand = std::variant<command::Add, command::Remove, command::Resume,
                                     command::Pause, command::Get, command::List>;

class DownloadManager {
 public:
  // Opens the queue at dir.parent_path() / "queue.db" (waiting until it is open, migrated and
  // reset), subscribes `listeners`, then starts the command loop, which starts the workers. Call
  // from a runtime task. Listeners that must hear every event (those of items taken up again at
  // start included) come in here: the workers may report before a later subscribe.
  static boost::asio::awaitable<std::expected<std::unique_ptr<DownloadManager>, OpenError>>
  create(std::filesystem::path dir, WorkerFactory workers = default_worker_factory(),
         std::vector<DownloadListener> listeners = {});

  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;
  // Closes the command queue: the loop cancels the workers and ends on its own.
  ~DownloadManager() = default;

  boost::asio::awaitable<std::expected<ItemId, ManagerError>> add(url::Url url, Metadata metadata);
  boost::asio::awaitable<std::expected<Item, ManagerError>> remove(ItemId id);
  boost::asio::awaitable<std::expected<void, ManagerError>> resume(ItemId id);
  boost::asio::awaitable<std::expected<void, ManagerError>> pause(ItemId id);
  boost::asio::awaitable<std::expected<std::optional<Item>, ManagerError>> get(ItemId id);
  boost::asio::awaitable<std::expected<std::vector<Item>, ManagerError>> list();

  // Reads one item straight from the queue, bypassing the command loop: the way for a listener
  // (which must not wait for a command) to read an item.
  boost::asio::awaitable<std::expected<std::optional<Item>, QueueError>> read_item(ItemId id) const;

  // Called from a listener's task it subscribes nothing and returns the id 0, which no listener
  // has (the failure is logged): the registry is locked by the dispatch that runs the caller.
  boost::asio::awaitable<EventListenerId> subscribe(DownloadListener listener);
  // NotFound, or CalledFromListener from a listener's task.
  boost::asio::awaitable<std::expected<void, ListenerError>> unsubscribe(EventListenerId id);

  const std::shared_ptr<ManagerShared>& shared() const { return shared_; }

  // Takes the listeners' lock (first come, first served) until the guard is dropped; see
  // ListenerRegistry::dispatch_locked.
  boost::asio::awaitable<runtime::MutexGuard> lock_listeners() { return shared_->listeners.lock(); }

  // Locks the listeners and dispatches one event; for the loop and the workers.
  static boost::asio::awaitable<void> dispatch_event(const ManagerShared& shared,
                                                     DownloadEvent event);

  // Starts one worker per index of [first, last) through `workers`; handles in index order.
  static std::vector<runtime::JoinHandle<void>> spawn_workers(
      const std::shared_ptr<ManagerShared>& shared, const WorkSignal& signal,
      const runtime::CancellationToken& token, int first, int last, const WorkerFactory& workers);

 private:
  DownloadManager(std::shared_ptr<ManagerShared> shared, runtime::Sender<DownloadCommand> commands,
                  runtime::JoinHandle<void> loop)
      : shared_(std::move(shared)), commands_(std::move(commands)), loop_handle_(std::move(loop)) {}

  static runtime::JoinHandle<void> spawn_loop(std::shared_ptr<ManagerShared> shared,
                                              runtime::Receiver<DownloadCommand> commands,
                                              WorkerFactory workers);
  static boost::asio::awaitable<void> run(std::shared_ptr<ManagerShared> shared,
                                          runtime::Receiver<DownloadCommand> commands,
                                          WorkerFactory workers);

  template <class T>
  boost::asio::awaitable<std::expected<T, ManagerError>> request(
      DownloadCommand command, runtime::OneshotReceiver<std::expected<T, QueueError>> reply);

  std::shared_ptr<ManagerShared> shared_;
  runtime::Sender<DownloadCommand> commands_;
  runtime::JoinHandle<void> loop_handle_;
};

}  // namespace download

template <>
struct fmt::formatter<download::ManagerError> : fmt::formatter<std::string_view> {
  auto format(const download::ManagerError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};

template <>
struct fmt::formatter<download::OpenError> : fmt::formatter<std::string_view> {
  auto format(const download::OpenError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
