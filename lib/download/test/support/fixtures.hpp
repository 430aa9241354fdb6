#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <SQLiteCpp/Database.h>
#include <boost/asio/awaitable.hpp>

#include "download/queue.hpp"
#include "runtime/runtime.hpp"
#include "test_support/temp_dir.hpp"

namespace download::test {

using ::TempDir;

// Runs a task on the shared runtime and waits for it on this thread.
template <class T>
T sync(boost::asio::awaitable<T> task) {
  return runtime::block_on(std::move(task));
}

inline DownloadQueue open_queue(const std::filesystem::path& path) {
  auto queue = sync(DownloadQueue::create(path));
  if (!queue) throw std::runtime_error(queue.error().debug());
  return std::move(*queue);
}

url::Url parse_url(std::string_view text);

// A row written straight into the table, as another program version might have left it.
struct RawRow {
  std::int64_t id;
  std::string url = "https://media.example/v/movie.mp4";
  std::optional<std::string> path;
  std::string metadata = "{}";
  std::string status = "Pending";
  std::optional<std::int64_t> downloaded;
  std::optional<std::int64_t> filesize;
  std::int64_t created_at = 1700000000;
};

void insert_raw(SQLite::Database& db, const RawRow& row);
std::string status_of(const std::filesystem::path& db_path, std::int64_t id);

}  // namespace download::test
