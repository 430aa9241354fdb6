// What the manager shares with its command loop and its workers, and the seam through which it
// starts the workers (tests start stand-ins through it).
//
// The loop starts three workers through a WorkerFactory with, each: the shared block, its own
// receiver of the work signal (the version current then counts as seen) and a clone of the
// cancellation token. A worker:
//   - waits with `co_await signal.changed()` (false: the signal closed, end the loop);
//   - claims with shared->queue.claim_next() and drives the item through the queue's worker
//     face (queue.hpp): set_path, set_filesize, set_downloaded, transition(claim, ...), get;
//   - reports, each with `co_await shared->dispatch_event(event)` before its next step:
//     Started (file did not exist) or Resumed (it did), Downloading {id, downloaded, filesize}
//     at most every 250 ms (through dispatch_progress), then Completed {id} after transition to Completed and set_path,
//     Failed {id, error} after transition to Failed, or Paused {id} when it stopped on
//     ItemNotInProgress and get() finds the item Paused;
//   - ends at once when the token is cancelled, leaving its item InProgress.
#pragma once

#include <concepts>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "download/event.hpp"
#include "download/listeners.hpp"
#include "download/manager.hpp"
#include "download/manager_error.hpp"
#include "download/queue.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/listener_registry.hpp"
#include "runtime/runtime.hpp"
#include "runtime/watch.hpp"

namespace download {

using ListenerRegistry = runtime::ListenerRegistry<DownloadEvent>;
static_assert(std::same_as<DownloadListener, ListenerRegistry::Listener>);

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

  // Called by a removal before it reports Canceled and Removed: from then on the progress that
  // the item's worker still reports on its way out is not told.
  void mark_removed(ItemId id) {
    std::lock_guard lock(removed_mutex_);
    removed_.insert(id.value);
  }
  // A run whose failure the listeners have heard of while the queue could not store it yet (a
  // full disk): the item's row still says InProgress until the worker's retry takes.
  void mark_failure_unstored(ItemId id) {
    std::lock_guard lock(removed_mutex_);
    failure_unstored_.insert(id.value);
  }
  void clear_failure_unstored(ItemId id) {
    std::lock_guard lock(removed_mutex_);
    failure_unstored_.erase(id.value);
  }
  bool failure_unstored(ItemId id) {
    std::lock_guard lock(removed_mutex_);
    return failure_unstored_.contains(id.value);
  }

  // Progress of an item that has not been reported removed, under the same lock as the
  // removal's events, so that it can never follow them.
  boost::asio::awaitable<void> dispatch_progress(event::Downloading progress) {
    auto guard = co_await listeners.lock();
    if (was_removed(progress.id)) co_return;
    DownloadEvent event = std::move(progress);
    co_await listeners.dispatch_locked(std::move(event), guard);
  }

 private:
  bool was_removed(ItemId id) {
    std::lock_guard lock(removed_mutex_);
    return removed_.contains(id.value);
  }
  std::mutex removed_mutex_;
  std::unordered_set<std::int64_t> removed_;  // ids are never used again
  std::unordered_set<std::int64_t> failure_unstored_;
};

using WorkSignal = runtime::WatchSender<std::monostate>;
using WorkSignalReceiver = runtime::WatchReceiver<std::monostate>;

// Starts one worker task.
using WorkerFactory = std::function<runtime::JoinHandle<void>(
    std::shared_ptr<ManagerShared>, WorkSignalReceiver, runtime::CancellationToken)>;

// DownloadManager::create with the workers `workers` makes.
[[nodiscard]] boost::asio::awaitable<std::expected<std::unique_ptr<DownloadManager>, OpenError>>
create_manager(std::filesystem::path dir, WorkerFactory workers,
               std::vector<DownloadListener> listeners = {});

}  // namespace download
