#include "support/worker_harness.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <SQLiteCpp/Database.h>

#include "file_reader/file_reader.hpp"

namespace download::test {
namespace {

boost::asio::awaitable<void> record(std::shared_ptr<EventLog> log, DownloadEvent event) {
  log->push(std::move(event));
  co_return;
}

Metadata metadata_with_key(std::optional<std::string> content_key) {
  Metadata metadata;
  metadata.item_cfg.emplace();
  if (content_key) {
    metadata.item_cfg->metadata.emplace();
    metadata.item_cfg->metadata->download_path = std::move(content_key);
  }
  return metadata;
}

template <class T>
T must(std::expected<T, ManagerError> result) {
  if (!result) throw std::runtime_error(result.error().debug());
  return std::move(*result);
}

void must(std::expected<void, ManagerError> result) {
  if (!result) throw std::runtime_error(result.error().debug());
}

}  // namespace

void EventLog::push(DownloadEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::move(event), std::chrono::steady_clock::now()});
  changed_.notify_all();
}

std::vector<RecordedEvent> EventLog::all() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> EventLog::names(ItemId id) const {
  std::vector<std::string> out;
  for (const auto& recorded : all()) {
    if (event_item_id(recorded.event) == id) out.emplace_back(event_name(recorded.event));
  }
  return out;
}

bool EventLog::wait_for(ItemId id, std::string_view name, std::chrono::milliseconds timeout,
                        std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& recorded : events_) {
      if (event_item_id(recorded.event) == id && event_name(recorded.event) == name) ++seen;
    }
    return seen >= count;
  });
}

void warm_up_http_client() {
  // The HTTP transport's one-time global set-up must run on the main thread: done first on a
  // runtime thread, its per-thread TLS state is reported as leaked at exit.
  static const bool done = file_reader::FileReader::create({}).has_value();
  (void)done;
}

WorkerHarness::WorkerHarness(DownloadOptions options)
    : content_dir_(dir_.path() / "content"), options_(std::move(options)) {
  warm_up_http_client();
  open();
}

WorkerHarness::WorkerHarness(DownloadOptions options, std::filesystem::path content_dir)
    : content_dir_(std::move(content_dir)), options_(std::move(options)) {
  warm_up_http_client();
  open();
}

WorkerHarness::~WorkerHarness() { manager_.reset(); }

void WorkerHarness::open() {
  // Handed to create, so the events of items taken up again at a restart are recorded too.
  DownloadListener listener = [log = events_](DownloadEvent event) { return record(log, std::move(event)); };
  auto manager = sync(DownloadManager::create(content_dir_, options_, {std::move(listener)}));
  if (!manager) throw std::runtime_error(manager.error().debug());
  manager_ = std::move(*manager);
}

void WorkerHarness::restart() {
  // Ended as the agent ends it at exit: a worker of the old manager can no longer claim an item
  // after the new queue has put it back to Pending, which would leave it InProgress with nobody.
  (void)sync(manager_->close(std::chrono::seconds(10)));
  manager_.reset();
  open();
}

ItemId WorkerHarness::add(const std::string& url, std::optional<std::string> content_key) {
  return must(sync(manager_->add(parse_url(url), metadata_with_key(std::move(content_key)))));
}

void WorkerHarness::pause(ItemId id) { must(sync(manager_->pause(id))); }
void WorkerHarness::resume(ItemId id) { must(try_resume(id)); }
std::expected<void, ManagerError> WorkerHarness::try_resume(ItemId id) { return sync(manager_->resume(id)); }
void WorkerHarness::remove(ItemId id) { must(sync(manager_->remove(id))); }
std::optional<Item> WorkerHarness::get(ItemId id) { return must(sync(manager_->get(id))); }

void WorkerHarness::queue_sql(const std::string& sql) {
  SQLite::Database db((content_dir_.parent_path() / "queue.db").string(), SQLite::OPEN_READWRITE, 5000);
  db.exec(sql);
}

std::unique_ptr<DownloadManager> open_manager(const std::filesystem::path& content_dir) {
  warm_up_http_client();
  auto manager = sync(DownloadManager::create(content_dir));
  if (!manager) throw std::runtime_error(manager.error().debug());
  return std::move(*manager);
}

std::string pattern(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

}  // namespace download::test
