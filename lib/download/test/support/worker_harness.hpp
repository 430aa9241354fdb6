// A download manager with the real workers on a temporary data directory, and a recorder of
// every event it dispatches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/manager.hpp"
#include "download/options.hpp"
#include "support/fixtures.hpp"
#include "test_support/read_file.hpp"

namespace download::test {

struct RecordedEvent {
  DownloadEvent event;
  std::chrono::steady_clock::time_point at;
};

class EventLog {
 public:
  void push(DownloadEvent event);
  std::vector<RecordedEvent> all() const;
  // The names of the events of one item, in order.
  std::vector<std::string> names(ItemId id) const;
  // Waits until an event of `id` named `name` has arrived (the `count`-th one).
  bool wait_for(ItemId id, std::string_view name, std::chrono::milliseconds timeout,
                std::size_t count = 1) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

class WorkerHarness {
 public:
  explicit WorkerHarness(DownloadOptions options = {});
  // Downloads into `content_dir` (a folder on a file system of the test's choosing), with the
  // queue beside it.
  WorkerHarness(DownloadOptions options, std::filesystem::path content_dir);
  ~WorkerHarness();

  // Reopens the manager on the same directory (the queue as after a restart).
  void restart();

  ItemId add(const std::string& url, std::optional<std::string> content_key = std::nullopt);
  void pause(ItemId id);
  void resume(ItemId id);
  // The manager's answer to a resume, which may be a failure.
  std::expected<void, ManagerError> try_resume(ItemId id);
  void remove(ItemId id);
  std::optional<Item> get(ItemId id);
  // Runs SQL on queue.db beside the manager's own connection (triggers that stand for a failing
  // or racing database).
  void queue_sql(const std::string& sql);

  const std::filesystem::path& content_dir() const { return content_dir_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  EventLog& events() { return *events_; }

 private:
  void open();

  TempDir dir_;
  std::filesystem::path content_dir_;
  DownloadOptions options_;
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
  std::unique_ptr<DownloadManager> manager_;
};

// A manager on an existing data directory, for a process that is killed while it downloads.
std::unique_ptr<DownloadManager> open_manager(const std::filesystem::path& content_dir);

// Runs the HTTP transport's global set-up on the calling (main) thread.
void warm_up_http_client();

using test_support::read_file;
// A body whose bytes differ by position, so misplaced bytes show.
std::string pattern(std::size_t size);

}  // namespace download::test
