// A download whose process is killed at random points resumes by itself at every next start, and
// the finished file is the source byte for byte, also when the file lost its last bytes behind
// the stored count (as after a power loss). The killed process is this test binary, started again
// to run only the child test below.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "support/worker_harness.hpp"
#include "test_http/server.hpp"
#include "test_support/spawn.hpp"

namespace download {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDirVariable = "DOWNLOAD_WORKER_KILL_DIR";
constexpr const char* kUrlVariable = "DOWNLOAD_WORKER_KILL_URL";

// The child's part: download until killed.
TEST(WorkerKillTest, ChildDownloadsUntilKilled) {
  const char* dir = std::getenv(kDirVariable);
  const char* url = std::getenv(kUrlVariable);
  if (!dir || !url) GTEST_SKIP() << "runs only as the child of DownloadResumesAfterSigkill";
  auto manager = test::open_manager(dir);
  auto items = test::sync(manager->list());
  ASSERT_TRUE(items.has_value());
  if (items->empty()) {  // the first start; later ones resume the item by themselves
    Metadata metadata;
    metadata.item_cfg.emplace();
    auto id = test::sync(manager->add(test::parse_url(url), std::move(metadata)));
    ASSERT_TRUE(id.has_value());
  }
  std::this_thread::sleep_for(60s);  // the parent kills us long before
  FAIL() << "not killed";
}

pid_t start_child(const std::filesystem::path& dir, const std::string& url) {
  auto env = test_support::environment_after(
      {std::string(kDirVariable) + "=" + dir.string(), std::string(kUrlVariable) + "=" + url});
  return test_support::spawn("/proc/self/exe", {"--gtest_filter=WorkerKillTest.ChildDownloadsUntilKilled"},
                             {.env = std::move(env)});
}

std::int64_t rows_in(const std::filesystem::path& db) {
  SQLite::Database queue(db.string(), SQLite::OPEN_READONLY, 5000);
  return queue.execAndGet("SELECT COUNT(*) FROM download").getInt64();
}

TEST(WorkerKillTest, DownloadResumesAfterSigkill) {
  const std::string data = test::pattern(8'000'000);
  test_http::Server server;
  server.route("/v/movie.mp4", test_http::Reply::bytes(data).throttle(4'000'000));
  test::TempDir root;
  const auto content = root.path() / "content";
  const auto download_file = content / "1.mp4";
  auto written = [&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(download_file, ec);
    return ec ? 0 : size;
  };

  std::mt19937 random(2024);
  constexpr int kKills = 20;
  for (int kill = 1; kill <= kKills; ++kill) {
    SCOPED_TRACE(kill);
    const auto before = written();
    const pid_t child = start_child(content, server.url("/v/movie.mp4"));
    ASSERT_GT(child, 0);
    // Anywhere from before the first chunk to a few hundred kilobytes on.
    const std::uint64_t target = before + random() % 300'000;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (written() < target && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_LT(written(), data.size()) << "the download must still be running when killed";
    if (std::filesystem::exists(root.path() / "queue.db")) {
      EXPECT_LE(rows_in(root.path() / "queue.db"), 1) << "no row duplicated";
    }
  }
  ASSERT_GT(written(), 100'000u);

  // The file loses its end behind the stored count, as a power loss may leave it.
  std::filesystem::resize_file(download_file, written() - 5'000);

  // The next start finds the item InProgress, puts it back to Pending and resumes it unasked.
  auto manager = test::open_manager(content);
  std::optional<Item> item;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto got = test::sync(manager->get(ItemId{1}));
    ASSERT_TRUE(got.has_value());
    item = *got;
    if (item && item->status != ItemStatus::InProgress && item->status != ItemStatus::Pending) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(item);
  EXPECT_EQ(item->status, ItemStatus::Completed);
  EXPECT_TRUE(test::read_file(content / "_v_movie.mp4") == data);
  auto items = test::sync(manager->list());
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ(items->size(), 1u) << "no row lost or duplicated";

  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 2u);
  const auto resumed = requests.back().header("range").value_or("");
  ASSERT_TRUE(resumed.starts_with("bytes=")) << resumed;
  EXPECT_GT(std::stoull(resumed.substr(6)), 0u) << resumed;
  manager.reset();
}

}  // namespace
}  // namespace download
