// The built agent against a fake service and a fake callback server on 127.0.0.1, through the
// test setting of its service host: the download status notices of a download it was asked for.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "fake_service/fake_service.hpp"
#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/listening_agent.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/user_agent.hpp"
#include "url/base64.hpp"

namespace {

using namespace std::chrono_literals;

const std::string kToken = "e2e-5d0f7a42-1c3b-4e8e-9b61-2a7c4f0d9e35";
const std::string kTrustedUa = test_support::trusted_user_agent_line(kToken);
// The access token the agent makes for app-1/user-1, and its name-based id (computed apart).
const std::string kAccessToken =
    "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJhcHBJZCI6ImFwcC0xIiwidXNlcklkIjoidXNlci0xIn0.";
const std::string kSessionId = "2054a77e-73a9-5ba0-a628-91ef9554de2e";

std::string pattern(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

class AgentService : public testing::Test {
 protected:
  AgentService() : ca(test_http::TestCa::create()), service(ca) {
    service.serve_app("prod", "app-1");
    service.set_callback_settings("prod", "app-1", callbacks.settings_json("secret"));
  }

  std::vector<std::string> agent_env() const {
    return {"VANTELO_DEV_TOKEN=" + kToken, "VANTELO_TEST_SERVICE_HOST=" + service.host(),
            "VANTELO_TEST_SERVICE_CA=" + ca.ca_file().string(), "XDG_DATA_HOME=" + data_home.path().string(),
            // The media server runs on 127.0.0.1 (a setting of test builds only).
            "VANTELO_TEST_PROXY_LOOPBACK=" + std::to_string(media.port())};
  }

  std::unique_ptr<RunningAgent> start_agent() {
    std::unique_ptr<RunningAgent> agent;
    test_support::start_listening(AGENT_EXECUTABLE, agent_env(), agent, port_);
    return agent;
  }

  // The media URL with the item configuration of app-1/user-1 in its query and a fragment.
  std::string media_url(const std::string& path) const {
    const std::string cfg = R"({"drm":{"appId":"app-1","userId":"user-1","userData":{"a":1}}})";
    return media.url(path) + "?_kxvo_item_cfg_=" + url::base64url_encode(cfg) + "#t=3";
  }

  HttpAnswer add_download(const std::string& url) const {
    return http_call(
        port_,
        {"POST", "/download", {kTrustedUa, "Content-Type: application/json"}, R"({"url":")" + url + R"("})"});
  }

  // The notice as the callback server must see it, up to the value of createdAt.
  std::string notice_head(const std::string& path, const std::string& status) const {
    return R"({"type":"NotifyDownloadStatus","appId":"app-1","userId":"user-1","userData":{"a":1},)"
           R"("sessionId":")" +
           kSessionId + R"(","mediaUrl":")" + media.url(path) + R"(","status":")" + status +
           R"(","createdAt":)";
  }

  void expect_notice(const test_http::RecordedRequest& posted, const std::string& path,
                     const std::string& status) {
    const std::string head = notice_head(path, status);
    EXPECT_EQ(posted.method, "POST");
    EXPECT_EQ(posted.path, "/callback");
    EXPECT_EQ(posted.header("authorization"), "Bearer secret");
    ASSERT_EQ(posted.body.substr(0, head.size()), head) << posted.body;
    const std::string rest = posted.body.substr(head.size());
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), '}') << posted.body;
    const auto seconds = std::stoll(rest.substr(0, rest.size() - 1));
    EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(std::time(nullptr)), 30.0) << posted.body;
  }

  TempDir data_home;
  test_http::TestCa ca;
  fake_service::FakeService service;
  fake_service::FakeCallbackServer callbacks;
  test_http::Server media;
  std::uint16_t port_ = 0;
};

TEST_F(AgentService, ADownloadItWasAskedForNotifiesItsStartAndCompletion) {
  media.route("/v/movie.mp4", test_http::Reply::bytes(pattern(200 * 1024)));
  auto agent = start_agent();
  const auto added = add_download(media_url("/v/movie.mp4"));
  ASSERT_TRUE(added.ok);
  ASSERT_EQ(added.status, 201) << added.body;

  ASSERT_TRUE(callbacks.wait_for_requests(2, 60s)) << agent->err();
  std::this_thread::sleep_for(200ms);  // a third notice would be a fault
  const auto posted = callbacks.requests();
  ASSERT_EQ(posted.size(), 2u);
  expect_notice(posted[0], "/v/movie.mp4", "Started");
  expect_notice(posted[1], "/v/movie.mp4", "Completed");

  // Each notice asked the service for the application's callback settings with the caller's token.
  const auto asked = service.requests_to("/prod/app/app-1/callback");
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& request : asked) EXPECT_EQ(request.header("authorization"), "Bearer " + kAccessToken);
}

// A download cut off by a killed agent is taken up by the next start, whose notice of its
// completion reaches the callback server.
TEST_F(AgentService, ADownloadLeftByAKilledAgentNotifiesItsCompletionAfterTheRestart) {
  const std::string data = pattern(256 * 1024);
  media.route("/v/left.mp4", test_http::Reply::bytes(data).throttle(32 * 1024));
  {
    auto agent = start_agent();
    const auto added = add_download(media_url("/v/left.mp4"));
    ASSERT_EQ(added.status, 201) << added.body;
    ASSERT_TRUE(callbacks.wait_for_requests(1, 60s)) << agent->err();
    ::kill(agent->pid(), SIGKILL);
    ASSERT_TRUE(agent->wait_exit().has_value());
  }
  expect_notice(callbacks.requests().at(0), "/v/left.mp4", "Started");

  media.route("/v/left.mp4", test_http::Reply::bytes(data));
  auto agent = start_agent();
  ASSERT_TRUE(callbacks.wait_for_requests(2, 60s)) << agent->err();
  const auto posted = callbacks.requests();
  ASSERT_EQ(posted.size(), 2u);
  expect_notice(posted[1], "/v/left.mp4", "Completed");
}

// A stopped agent leaves its databases whole: no write-ahead log beside them, and the library
// file alone, copied elsewhere, holds the finished download.
TEST_F(AgentService, AStoppedAgentLeavesOnlyItsDatabaseFilesWithTheirRecords) {
  namespace fs = std::filesystem;
  media.route("/v/kept.mp4", test_http::Reply::bytes(pattern(64 * 1024)));
  auto agent = start_agent();
  ASSERT_EQ(add_download(media_url("/v/kept.mp4")).status, 201);
  ASSERT_TRUE(callbacks.wait_for_requests(2, 60s)) << agent->err();
  const auto listed = http_call(port_, {"GET", "/content", {kTrustedUa}});
  ASSERT_NE(listed.body.find("/v/kept.mp4"), std::string::npos) << listed.body;

  ASSERT_EQ(::kill(agent->pid(), SIGTERM), 0);
  const auto status = agent->wait_exit();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << agent->err();

  fs::path content_db;
  std::vector<std::string> journals;
  for (const auto& entry : fs::recursive_directory_iterator(data_home.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "content.db") content_db = entry.path();
    if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal"))
      journals.push_back(name);
  }
  EXPECT_TRUE(journals.empty()) << journals.front();
  ASSERT_FALSE(content_db.empty());
  TempDir elsewhere;
  fs::copy_file(content_db, elsewhere / "content.db");
  SQLite::Database copy((elsewhere / "content.db").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(copy.execAndGet("SELECT count(*) FROM content WHERE url LIKE '%kept.mp4'").getInt(), 1);
}

}  // namespace
