#include "file_reader/local_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/try.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "support/reader_support.hpp"

namespace file_reader {
namespace {

namespace fs = std::filesystem;
using testing::pattern;
using testing::read_all;
using testing::TempDir;

// Finds `path`, opens what was found for [start, end) and reads it to its end.
boost::asio::awaitable<std::expected<std::string, IoError>> find_and_read(fs::path path, std::uint64_t start,
                                                                          std::uint64_t end) {
  AGENT_CO_ASSIGN_OR_RETURN(auto found, co_await find_local_file(std::move(path)));
  LocalFile file = std::move(found);
  auto opened = co_await open_local_file(std::move(file), start, end);
  if (!opened) co_return std::unexpected(opened.error());
  co_return co_await read_all(*opened->reader);
}

TEST(LocalFileTest, FindsWhereThePathLeadsAndReadsThatFile) {
  TempDir dir;
  const std::string data = pattern(10'000);
  const fs::path media = dir.write("a b.mp4", data);
  fs::create_directories(dir.path() / "sub");
  fs::create_symlink(media, dir.path() / "link.mp4");
  fs::create_directory_symlink(dir.path(), dir.path() / "sub" / "back");
  const fs::path real = fs::canonical(media);

  struct Case {
    const char* name;
    fs::path path;
    std::uint64_t start, end;
  };
  const Case cases[] = {
      {"the file", media, 0, kOpenEnd},
      {"dot segments", dir.path() / "sub" / ".." / "." / "a b.mp4", 100, 200},
      {"a link to the file", dir.path() / "link.mp4", 9'990, 20'000},
      {"a folder link on the way", dir.path() / "sub" / "back" / "a b.mp4", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = runtime::block_on(find_local_file(c.path));
    ASSERT_TRUE(found) << found.error().debug();
    EXPECT_EQ(found->real_path, real);
    const auto body = runtime::block_on(find_and_read(c.path, c.start, c.end));
    ASSERT_TRUE(body) << body.error().debug();
    EXPECT_TRUE(*body == data.substr(c.start, std::min<std::uint64_t>(c.end, data.size()) - c.start));
  }

  // Failures carry the kinds an open of the path would give.
  const auto missing = runtime::block_on(find_local_file(dir.path() / "missing.mp4"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_FALSE(runtime::block_on(find_local_file(media / "below-a-file")));
  const auto folder = runtime::block_on(find_and_read(dir.path() / "sub", 0, kOpenEnd));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().os_code(), EISDIR);
}

// What is read is the file that was found and judged, not whatever the path names by the time
// it is opened.
TEST(LocalFileTest, ReadsTheFileItFoundWhenThePathChangesMeanwhile) {
  TempDir dir;
  const std::string judged = pattern(5'000);
  const fs::path media = dir.write("media.mp4", judged);
  const fs::path other = dir.write("other.mp4", std::string(5'000, 'x'));

  auto found = runtime::block_on(find_local_file(media));
  ASSERT_TRUE(found) << found.error().debug();
  fs::rename(other, media);
  auto opened = runtime::block_on(open_local_file(std::move(*found), 0, kOpenEnd));
  ASSERT_TRUE(opened) << opened.error().debug();
  EXPECT_EQ(opened->total_size, judged.size());
  const auto body = runtime::block_on(read_all(*opened->reader));
  ASSERT_TRUE(body);
  EXPECT_TRUE(*body == judged);
}

// Keeps every thread of the blocking pool busy, and the jobs queued behind them waiting, until
// released (at the latest when it goes).
class HeldBlockingPool {
 public:
  HeldBlockingPool() {
    const std::shared_future<void> gate = release_.get_future().share();
    // More jobs than the pool has threads: the ones it cannot start wait in its queue.
    for (int i = 0; i < 256; ++i) runtime::detail::post_blocking([gate] { gate.wait(); });
  }
  ~HeldBlockingPool() { release(); }
  void release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> release_;
  bool released_ = false;
};

template <class T>
bool finishes_within(const runtime::JoinHandle<T>& task, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!task.is_finished()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A file whose path the kernel holds in its caches is found, opened and read while every
// blocking thread is busy; a path the caches cannot answer waits for a blocking thread.
TEST(LocalFileTest, ACachedPathIsOpenedWithoutABlockingThread) {
  TempDir dir;
  const std::string data = pattern(300'000);
  const fs::path media = dir.write("media.mp4", data);
  struct stat info{};
  ASSERT_EQ(::stat(media.c_str(), &info), 0);
  if (major(info.st_dev) == 0) GTEST_SKIP() << "the temporary folder lies on no block device";
  // A descriptor's name in /proc is a link the lookup must ask the process table for.
  const int fd = ::open(media.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const fs::path uncached = "/proc/self/fd/" + std::to_string(fd);
  ASSERT_TRUE(runtime::block_on(find_and_read(media, 0, kOpenEnd)));  // the path is in the caches now

  HeldBlockingPool held;
  auto cached_read = runtime::spawn(find_and_read(media, 1'000, kOpenEnd));
  auto waiting_read = runtime::spawn(find_and_read(uncached, 0, 1'000));
  EXPECT_TRUE(finishes_within(cached_read, std::chrono::seconds(30)));
  EXPECT_FALSE(finishes_within(waiting_read, std::chrono::milliseconds(200)));
  held.release();
  const auto cached = runtime::block_on(cached_read.join());
  const auto waited = runtime::block_on(waiting_read.join());
  ::close(fd);
  ASSERT_TRUE(cached && *cached) << "the cached read failed";
  EXPECT_TRUE(**cached == data.substr(1'000));
  ASSERT_TRUE(waited && *waited) << "the read through the blocking pool failed";
  EXPECT_TRUE(**waited == data.substr(0, 1'000));
}

}  // namespace
}  // namespace file_reader
