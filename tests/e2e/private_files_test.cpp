// The built agent keeps the user's data from the other users of the machine: after a download,
// every folder in its data folder is 0700 and every file 0600, whatever the umask lets through.

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/remote_host.hpp"
#include "test_support/running_agent.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Downloads one file through a running agent, then walks the agent's data folder and compares the
// permission bits of what it finds there. The token below goes to the agent through its
// environment and comes back in the User-Agent line of the requests, so both must hold the same
// text. The walk comes after the content list stops being empty, so that it covers a finished
// download.
const std::string kToken = "e2e-private-1c7e93a0-55b2-4d6f-8e0a-3b9d2f6a4c71";
const std::string kUa = "User-Agent: agent Tessaro/" + kToken;
// {"drm":{"appId":"app-1","userId":"user-1","userData":{"k":"v"}},"metadata":{"title":"Movie"}}
const std::string kItemCfg =
    "eyJkcm0iOnsiYXBwSWQiOiJhcHAtMSIsInVzZXJJZCI6InVzZXItMSIsInVzZXJEYXRhIjp7ImsiOiJ2In19LCJtZXRhZGF0YSI6eyJ0"
    "aXRsZSI6Ik1vdmllIn19";

// Uses lstat, so a symbolic link is judged by its own mode and not its target's. The mask keeps
// the setuid, setgid and sticky bits too: 02700 would not pass as 0700. If lstat fails, the zeroed
// struct gives 0, which matches neither expected mode.
unsigned mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(AgentDataFolder, HoldsOnlyFoldersAndFilesOfTheUsersOwn) {
  // The media come from another host, which every build may fetch from.
  auto remote = test_support::RemoteHost::make();
  if (!remote) GTEST_SKIP() << remote.error();
  // Set after the skip above and restored before the first assertion, so no early return leaves
  // the test process with a changed umask.
  const mode_t saved = ::umask(022);  // the agent inherits it: what most users have
  test_http::Server media;
  media.route("/films/movie.mp4", test_http::Reply::bytes(std::string(256 * 1024, 'v')));
  RunningAgent agent(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken});
  ::umask(saved);
  ASSERT_TRUE(agent.spawned());
  const auto port = agent.wait_http_port();
  ASSERT_TRUE(port) << agent.err();

  const std::string body =
      R"({"url":")" + (*remote)->reach(media.url("/films/movie.mp4?_kxvo_item_cfg_=" + kItemCfg)) + R"("})";
  const auto added = http_call(*port, {"POST", "/download", {kUa, "Content-Type: application/json"}, body});
  ASSERT_EQ(added.status, 201) << added.body;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (http_call(*port, {"GET", "/content", {kUa}, std::nullopt}).body == "[]") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the download did not complete";
    std::this_thread::sleep_for(50ms);
  }

  const fs::path data_dir = fs::path(agent.data_home()) / "com.halvik.tessaro.agent";
  ASSERT_TRUE(fs::is_directory(data_dir));
  // Checked apart from the loop, since the recursive iterator does not yield the folder it starts
  // from.
  EXPECT_EQ(mode_of(data_dir), 0700u);
  std::size_t files = 0;
  bool media_file_seen = false;
  for (const auto& entry : fs::recursive_directory_iterator(data_dir)) {
    const auto shown = fs::relative(entry.path(), data_dir).string();
    if (entry.is_directory()) {
      EXPECT_EQ(mode_of(entry.path()), 0700u) << shown;
    } else {
      EXPECT_EQ(mode_of(entry.path()), 0600u) << shown;
      ++files;
      media_file_seen = media_file_seen || entry.path().parent_path().filename() == "content";
    }
  }
  EXPECT_TRUE(media_file_seen) << "the downloaded file is among them";
  EXPECT_GE(files, 3u) << "the databases and the media file";
}

}  // namespace
