// The start's deletion of finished media that neither a download nor a record names, on a real
// queue and library: what the library names stays, and the library is read once for them all.

#include "stray_downloads.hpp"

#include <sys/xattr.h>

#include <fstream>

#include <gtest/gtest.h>

#include "agent_backend/app_state.hpp"
#include "download/manager.hpp"
#include "runtime/blocking.hpp"
#include "test_support/start.hpp"
#include "test_support/temp_dir.hpp"

namespace agent_backend {
namespace {

namespace fs = std::filesystem;
using test_support::sync;

class StrayDownloadsTest : public testing::Test {
 protected:
  StrayDownloadsTest() {
    fs::create_directories(content());
    AppState::Parts parts;
    parts.data_dir = dir.path();
    parts.content_manager = std::move(*sync(content::ContentManager::create(dir / "content.db", content())));
    parts.download_manager = std::move(*sync(download::DownloadManager::create(content())));
    state = std::make_unique<AppState>(std::move(parts));
  }

  fs::path content() const { return dir / "content"; }

  // A finished medium whose download has left the queue: it keeps the content key a download
  // writes. False where the file system keeps no extended attributes.
  bool finished_medium(const std::string& name) {
    const fs::path file = content() / name;
    std::ofstream(file) << "bytes";
    const std::string key = "/" + name;
    return ::setxattr(file.c_str(), "user.content_key", key.data(), key.size(), 0) == 0;
  }

  void record(const std::string& name) {
    auto filed = sync(state->content_manager->upsert(name, *url::file_url_from_path(content() / name),
                                                     std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(filed.has_value());
  }

  // The blocking jobs of one run of the start's deletion.
  std::size_t jobs_of_a_run() {
    const auto before = runtime::blocking_jobs_posted();
    sync(remove_stray_downloads(*state));
    return runtime::blocking_jobs_posted() - before;
  }

  TempDir dir;
  std::unique_ptr<AppState> state;
};

TEST_F(StrayDownloadsTest, KeepsTheMediaTheLibraryNamesAndReadsItOnceForAll) {
  if (!finished_medium("filed-0.mp4")) GTEST_SKIP() << "no extended attributes on this file system";
  record("filed-0.mp4");
  ASSERT_TRUE(finished_medium("unfiled-0.mp4"));
  const auto with_one = jobs_of_a_run();
  EXPECT_TRUE(fs::exists(content() / "filed-0.mp4"));
  EXPECT_FALSE(fs::exists(content() / "unfiled-0.mp4"));

  for (int i = 1; i <= 40; ++i) {
    const std::string name = "filed-" + std::to_string(i) + ".mp4";
    ASSERT_TRUE(finished_medium(name));
    record(name);
  }
  ASSERT_TRUE(finished_medium("unfiled-1.mp4"));
  EXPECT_EQ(jobs_of_a_run(), with_one) << "one read of the library, whatever it holds";
  for (int i = 0; i <= 40; ++i) EXPECT_TRUE(fs::exists(content() / ("filed-" + std::to_string(i) + ".mp4")));
  EXPECT_FALSE(fs::exists(content() / "unfiled-1.mp4"));
}

}  // namespace
}  // namespace agent_backend
