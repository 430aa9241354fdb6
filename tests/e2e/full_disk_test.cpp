// The built agent with its data folder on a small file system of its own (a tmpfs) that a
// download fills up: nothing is reported done that did not take effect, and once there is room
// again the download can be resumed without a restart. Needs the right to mount (root); skipped
// where mounting is not allowed.

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/listening_agent.hpp"
#include "test_support/read_file.hpp"
#include "test_support/remote_host.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/user_agent.hpp"
#include "test_support/ws_client.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::read_file;

const std::string kToken = "e2e-6c0e4b1a-8d2f-4f3b-9a57-1e2d3c4b5a69";
const std::string kUaLine = test_support::trusted_user_agent_line(kToken);
constexpr std::size_t kMediaSize = 6 * 1024 * 1024;

std::string pattern(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (::mount("tmpfs", data_home.path().c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                   << "): the full-disk tests need the right to mount";
    }
    mounted_ = true;
    ASSERT_NO_FATAL_FAILURE(test_support::start_listening(
        AGENT_EXECUTABLE,
        {"VANTELO_DEV_TOKEN=" + kToken, "XDG_DATA_HOME=" + data_home.path().string(),
         // The test builds' setting, should the media server be reached on 127.0.0.1.
         "VANTELO_TEST_PROXY_LOOPBACK=any"},
        agent_, port_));
  }

  void TearDown() override {
    agent_.reset();
    if (mounted_) ::umount2(data_home.path().c_str(), MNT_DETACH);
  }

  // Space comes back: the file system grows.
  void make_room() {
    ASSERT_EQ(::mount("tmpfs", data_home.path().c_str(), "tmpfs", MS_REMOUNT, "size=64m,mode=0700"), 0)
        << std::strerror(errno);
  }

  HttpAnswer call(std::string method, std::string path,
                  std::optional<std::string> body = std::nullopt) const {
    std::vector<std::string> headers{kUaLine};
    if (body) headers.push_back("Content-Type: application/json");
    return http_call(port_, {std::move(method), std::move(path), std::move(headers), std::move(body)});
  }

  std::unique_ptr<WsTestClient> listen() const {
    auto ws = std::make_unique<WsTestClient>(port_);
    EXPECT_EQ(ws->upgrade("/ws/event", kUaLine + "\r\n"), 101);
    EXPECT_TRUE(ws->next(10s).has_value()) << "the ping";
    return ws;
  }

  // Item 1, a download that fills the file system and fails; the page, listening on the channel
  // returned, hears of it.
  // The media come from another host, which every build may fetch from.
  std::unique_ptr<WsTestClient> fail_a_download_on_the_full_disk(test_support::RemoteHost& remote) {
    media.route("/films/big.mp4", test_http::Reply::bytes(media_body).throttle(4 * 1024 * 1024));
    auto ws = listen();
    EXPECT_EQ(
        call("POST", "/download", R"({"url":")" + remote.reach(media.url("/films/big.mp4")) + R"("})").status,
        201);
    bool failed = false;
    while (auto text = ws->next_text(30s)) {
      if ((failed = text->starts_with(R"({"type":"download","name":"Failed","id":1,)"))) break;
    }
    EXPECT_TRUE(failed) << agent_->err();
    return ws;
  }

  // Polls GET /download/{id} until its body holds `part`.
  bool wait_for_item(int id, const std::string& part, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (call("GET", "/download/" + std::to_string(id)).body.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  std::filesystem::path content_dir() const {
    return data_home.path() / "com.halvik.tessaro.agent" / "content";
  }

  const std::string media_body = pattern(kMediaSize);
  test_http::Server media;
  TempDir data_home;
  bool mounted_ = false;
  std::unique_ptr<RunningAgent> agent_;
  std::uint16_t port_ = 0;
};

TEST_F(FullDisk, ARemovalThatCannotBeStoredFailsAndAFailedDownloadResumesOnceThereIsRoom) {
  auto remote = test_support::RemoteHost::make();
  if (!remote) GTEST_SKIP() << remote.error();
  auto ws = fail_a_download_on_the_full_disk(**remote);
  ASSERT_FALSE(HasFailure());
  const auto partial = content_dir() / "1.mp4";
  ASSERT_TRUE(std::filesystem::exists(partial));
  const auto partial_size = std::filesystem::file_size(partial);
  ASSERT_LT(partial_size, kMediaSize);

  // With no room the removal's commit fails: the request fails, and the item, its file and the
  // page's list stay as they were.
  EXPECT_EQ(call("POST", "/download/remove", R"({"ids":[1]})").status, 500);
  const auto listed = call("GET", "/download");
  EXPECT_NE(listed.body.find(R"("id":1,)"), std::string::npos) << listed.body;
  EXPECT_TRUE(std::filesystem::exists(partial));
  EXPECT_EQ(std::filesystem::file_size(partial), partial_size);

  // Once there is room, the failure is stored without a restart and a Resume finishes the file.
  make_room();
  ASSERT_TRUE(wait_for_item(1, R"("status":"Failed")", 20s)) << call("GET", "/download/1").body;
  EXPECT_EQ(call("POST", "/download/resume", R"({"ids":[1]})").status, 200);
  ASSERT_TRUE(wait_for_item(1, R"("status":"Completed")", 30s)) << call("GET", "/download/1").body;
  EXPECT_TRUE(read_file(content_dir() / "_films_big.mp4") == media_body);

  // Every event the page got came from a change that took effect: no Canceled or Removed for
  // the removal that failed.
  while (auto text = ws->next_text(2s)) {
    EXPECT_EQ(text->find(R"("name":"Canceled")"), std::string::npos) << *text;
    EXPECT_EQ(text->find(R"("name":"Removed")"), std::string::npos) << *text;
  }
}

// A Resume pressed at once after space was freed, before the failure could be stored: it takes
// effect (or fails while there is still no room) instead of being answered 200 unchanged.
TEST_F(FullDisk, AResumeBeforeTheFailureIsStoredTakesEffectOrFails) {
  auto remote = test_support::RemoteHost::make();
  if (!remote) GTEST_SKIP() << remote.error();
  auto ws = fail_a_download_on_the_full_disk(**remote);
  ASSERT_FALSE(HasFailure());

  // Still no room: the resume cannot be stored and says so; the item is not Pending.
  EXPECT_EQ(call("POST", "/download/resume", R"({"ids":[1]})").status, 500);
  EXPECT_EQ(call("GET", "/download/1").body.find(R"("status":"Pending")"), std::string::npos);

  make_room();
  EXPECT_EQ(call("POST", "/download/resume", R"({"ids":[1]})").status, 200);
  ASSERT_TRUE(wait_for_item(1, R"("status":"Completed")", 30s)) << call("GET", "/download/1").body;
  EXPECT_TRUE(read_file(content_dir() / "_films_big.mp4") == media_body);
}

}  // namespace
