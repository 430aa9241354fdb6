// The built agent killed with SIGKILL while it downloads, then started again on the same data
// folder: every download finishes once, byte for byte, with one library record each and no file
// left over.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/listening_agent.hpp"
#include "test_support/read_file.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/user_agent.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::read_file;

const std::string kToken = "e2e-8b3e1f60-2d4a-4c7b-a5e9-0f6d3c2b1a97";
const std::string kTrustedUa = test_support::trusted_user_agent_line(kToken);
// {"drm":{"appId":"app-1","userId":"user-1"}}
const std::string kItemCfg = "eyJkcm0iOnsiYXBwSWQiOiJhcHAtMSIsInVzZXJJZCI6InVzZXItMSJ9fQ";

// A body whose bytes differ by position and by `seed`, so misplaced or mixed bytes show.
std::string pattern(std::size_t size, unsigned seed) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251 + seed) % 26);
  return body;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class DownloadKill : public testing::Test {
 protected:
  std::unique_ptr<RunningAgent> start_agent(std::vector<std::string> extra_env = {}) {
    // The media server runs on 127.0.0.1 (a setting of test builds only).
    std::vector<std::string> env{"VANTELO_DEV_TOKEN=" + kToken, "XDG_DATA_HOME=" + data_home.path().string(),
                                 "VANTELO_TEST_PROXY_LOOPBACK=any"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::unique_ptr<RunningAgent> agent;
    test_support::start_listening(AGENT_EXECUTABLE, std::move(env), agent, port_);
    return agent;
  }

  HttpAnswer call(std::string method, std::string path,
                  std::optional<std::string> body = std::nullopt) const {
    std::vector<std::string> headers{kTrustedUa};
    if (body) headers.push_back("Content-Type: application/json");
    return http_call(port_, {std::move(method), std::move(path), std::move(headers), std::move(body)});
  }

  HttpAnswer add_download(const std::string& path) const {
    return call("POST", "/download",
                R"({"url":")" + media.url(path + "?_kxvo_item_cfg_=" + kItemCfg) + R"("})");
  }

  // Polls GET /download until it lists `count` items, all Completed.
  bool wait_until_all_completed(std::size_t count, std::chrono::seconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto listed = call("GET", "/download");
      if (listed.ok && count_of(listed.body, R"("status":"Completed")") == count &&
          count_of(listed.body, R"("status":)") == count)
        return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  static void kill_and_reap(RunningAgent& agent) {
    ::kill(agent.pid(), SIGKILL);
    ASSERT_TRUE(agent.wait_exit().has_value());
  }

  std::filesystem::path content_dir() const {
    return data_home.path() / "com.halvik.tessaro.agent" / "content";
  }

  std::vector<std::string> content_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(content_dir(), ec))
      names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }

  TempDir data_home;
  test_http::Server media;
  std::uint16_t port_ = 0;
};

// Killed after the queue has recorded Completed and before the library has its record: the next
// start files it, and a start after that files nothing twice.
TEST_F(DownloadKill, ACompletedDownloadKilledBeforeItsRecordIsFiledAtTheNextStart) {
  const std::string data = pattern(150'000, 1);
  media.route("/films/k.mp4", test_http::Reply::bytes(data));
  {
    auto agent = start_agent({"VANTELO_TEST_KILL_BEFORE_FILING=1"});
    ASSERT_EQ(add_download("/films/k.mp4").status, 201);
    const auto status = agent->wait_exit();
    ASSERT_TRUE(status.has_value()) << agent->err();
    ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
  }
  ASSERT_EQ(read_file(content_dir() / "_films_k.mp4"), data) << "the file was in place at the kill";

  std::string first_listing;
  for (int start = 0; start < 2; ++start) {
    auto agent = start_agent();
    const auto download = call("GET", "/download/1");
    EXPECT_NE(download.body.find(R"("status":"Completed")"), std::string::npos) << download.body;
    const auto listed = call("GET", "/content");
    ASSERT_EQ(count_of(listed.body, R"("key":"/films/k.mp4")"), 1u) << listed.body;
    EXPECT_EQ(count_of(listed.body, R"("id":)"), 1u) << listed.body;
    EXPECT_NE(listed.body.find(R"("size":150000,)"), std::string::npos) << listed.body;
    if (start == 0) first_listing = listed.body;
    else EXPECT_EQ(listed.body, first_listing) << "the record is there: nothing is filed again";
    kill_and_reap(*agent);
  }
  EXPECT_EQ(content_files(), std::vector<std::string>{"_films_k.mp4"});

  // The record filed at the start names the URL the medium came from, without its query.
  SQLite::Database db((content_dir().parent_path() / "content.db").string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(db, "SELECT media_url FROM content WHERE key = '/films/k.mp4'");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), media.url("/films/k.mp4"));
}

// Killed after the queue has committed a removal and before the removed download's file is
// deleted: the next start deletes that file, and keeps the library's media and the queue's own
// files.
TEST_F(DownloadKill, ARemovalKilledBeforeItsFileIsDeletedLeavesNoFileAfterTheNextStart) {
  const std::string kept = pattern(100'000, 2);
  media.route("/films/kept.mp4", test_http::Reply::bytes(kept));
  media.route("/films/slow.mp4", test_http::Reply::bytes(pattern(4'000'000, 3)).throttle(200'000));
  {
    auto agent = start_agent({"VANTELO_TEST_KILL_BEFORE_FILE_DELETION=1"});
    ASSERT_EQ(add_download("/films/kept.mp4").status, 201);
    ASSERT_TRUE(wait_until_all_completed(1, 30s)) << call("GET", "/download").body;
    ASSERT_EQ(add_download("/films/slow.mp4").status, 201);
    const auto partial = content_dir() / "2.mp4";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::error_code ec;
    while (std::filesystem::file_size(partial, ec) == 0 || ec) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the download never began";
      std::this_thread::sleep_for(50ms);
    }
    call("POST", "/download/remove", R"({"ids":[2]})");
    const auto status = agent->wait_exit();
    ASSERT_TRUE(status.has_value()) << agent->err();
    ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
    ASSERT_TRUE(std::filesystem::exists(partial)) << "the removal committed, the file not yet deleted";
  }

  auto agent = start_agent();
  const auto listed = call("GET", "/download");
  EXPECT_EQ(count_of(listed.body, R"("id":)"), 1u) << listed.body;
  EXPECT_EQ(content_files(), std::vector<std::string>{"_films_kept.mp4"});
  EXPECT_TRUE(read_file(content_dir() / "_films_kept.mp4") == kept);
  for (const char* name : {"content.db", "queue.db"})
    EXPECT_TRUE(std::filesystem::exists(content_dir().parent_path() / name)) << name;
  kill_and_reap(*agent);
}

// Twenty starts, each with three new downloads and killed at a random moment (while the earlier
// rounds' downloads resume beside them), then one start that lets everything finish. Twenty
// sanitizer-built starts take minutes on a loaded machine, so it runs on request:
//   e2e_download_kill_test --gtest_also_run_disabled_tests --gtest_filter='*TwentyKills*'
TEST_F(DownloadKill, DISABLED_TwentyKillsAtRandomMomentsLoseAndDuplicateNothing) {
  constexpr int kRounds = 20;
  constexpr int kPerRound = 3;
  std::mt19937 random(std::random_device{}());
  std::vector<std::pair<std::string, std::string>> sources;  // path, body
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPerRound; ++i) {
      const std::string path = "/r" + std::to_string(round) + "/" + std::to_string(i) + ".mp4";
      auto body = pattern(std::uniform_int_distribution<std::size_t>(1, 600'000)(random),
                          static_cast<unsigned>(round * kPerRound + i));
      media.route(path, test_http::Reply::bytes(body).throttle(1'000'000));
      sources.emplace_back(path, std::move(body));
    }
  }
  const unsigned seed = random();
  std::mt19937 moments(seed);
  for (int round = 0; round < kRounds; ++round) {
    auto agent = start_agent();
    for (int i = 0; i < kPerRound; ++i)
      ASSERT_EQ(add_download(sources[round * kPerRound + i].first).status, 201) << agent->err();
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 700)(moments)));
    kill_and_reap(*agent);
  }

  auto agent = start_agent();
  ASSERT_TRUE(wait_until_all_completed(sources.size(), 120s)) << call("GET", "/download").body;
  const auto listed = call("GET", "/content");
  std::vector<std::string> expected_files;
  for (const auto& [path, body] : sources) {
    EXPECT_EQ(count_of(listed.body, R"("key":")" + path + R"(")"), 1u) << path << " (seed " << seed << ")";
    std::string name = path;
    std::ranges::replace(name, '/', '_');
    EXPECT_TRUE(read_file(content_dir() / name) == body) << name << " (seed " << seed << ")";
    expected_files.push_back(name);
  }
  EXPECT_EQ(count_of(listed.body, R"("id":)"), sources.size());
  std::ranges::sort(expected_files);
  EXPECT_EQ(content_files(), expected_files) << "no download file is left (seed " << seed << ")";
}

}  // namespace
