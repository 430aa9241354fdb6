#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <SQLiteCpp/Database.h>
#include <boost/asio/awaitable.hpp>

#include "download/queue.hpp"
#include "runtime/runtime.hpp"

namespace download::test {

// A fresh directory under the system's temp dir, removed with its content at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "download-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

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
