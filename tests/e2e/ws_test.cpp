// The download road from outside: the running agent fetches a file from an HTTP server on another
// host (a network namespace of the test's, as every build may fetch from it) while a page listens
// on /ws/event; the content library then holds it, and removing the record
// removes the file. Also: pages that never read do not hold up the others.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/listening_agent.hpp"
#include "test_support/remote_host.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/user_agent.hpp"
#include "test_support/ws_client.hpp"

namespace {

using namespace std::chrono_literals;

const std::string kToken = "e2e-4f1d2a77-0c3b-4e58-9d61-7a2e5b8c9f03";
const std::string kUa = test_support::trusted_user_agent(kToken);
const std::string kUaLine = test_support::trusted_user_agent_line(kToken);
const std::string kJson = "Content-Type: application/json";
// {"drm":{"appId":"app-1","userId":"user-1","userData":{"k":"v"}},"metadata":{"title":"Movie"}}
const std::string kItemCfg =
    "eyJkcm0iOnsiYXBwSWQiOiJhcHAtMSIsInVzZXJJZCI6InVzZXItMSIsInVzZXJEYXRhIjp7ImsiOiJ2In19LCJtZXRhZGF0YSI6eyJ0"
    "aXRsZSI6Ik1vdmllIn19";
constexpr std::size_t kFileSize = 5 * 1024 * 1024;

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class AgentDownloads : public testing::Test {
 protected:
  void SetUp() override {
    // The media servers run on 127.0.0.1 (a setting of test builds only).
    ASSERT_NO_FATAL_FAILURE(test_support::start_listening(
        AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken, "VANTELO_TEST_PROXY_LOOPBACK=any"}, agent_, port_));
  }

  HttpAnswer call(std::string method, std::string path, std::optional<std::string> body = std::nullopt) {
    std::vector<std::string> headers{kUaLine};
    if (body) headers.push_back(kJson);
    return http_call(port_, {std::move(method), std::move(path), std::move(headers), std::move(body)});
  }

  // An open event channel, its ping already read.
  std::unique_ptr<WsTestClient> listen(std::optional<int> receive_buffer = std::nullopt) {
    auto ws = std::make_unique<WsTestClient>(port_, receive_buffer);
    EXPECT_EQ(ws->upgrade("/ws/event", kUaLine + "\r\n"), 101);
    auto ping = ws->next(10s);
    EXPECT_TRUE(ping && ping->opcode == 9 && ping->payload == "\x01\x02\x03")
        << "the first frame is the ping";
    return ws;
  }

  // Another host for the media servers; false (with the reason in remote_error_) where this
  // process may not make one.
  bool make_remote() {
    auto made = test_support::RemoteHost::make();
    if (!made) {
      remote_error_ = made.error();
      return false;
    }
    remote_ = std::move(*made);
    return true;
  }
  // The URL of `path` on `media`, reached through the other host.
  std::string remote_url(test_http::Server& media, const std::string& path) {
    return remote_->reach(media.url(path));
  }

  std::filesystem::path content_dir() const {
    return std::filesystem::path(agent_->data_home()) / "com.halvik.tessaro.agent" / "content";
  }

  std::unique_ptr<RunningAgent> agent_;
  std::uint16_t port_ = 0;
  std::unique_ptr<test_support::RemoteHost> remote_;
  std::string remote_error_;
};

TEST_F(AgentDownloads, ADownloadIsAnnouncedStoredListedAndRemoved) {
  if (!make_remote()) GTEST_SKIP() << remote_error_;
  test_http::Server media;
  media.route("/films/the%20movie.mp4",
              test_http::Reply::bytes(std::string(kFileSize, 'v')).throttle(4 * 1024 * 1024));
  auto ws = listen();
  const std::string url = remote_url(media, "/films/the%20movie.mp4?_kxvo_item_cfg_=" + kItemCfg);

  const auto added = call("POST", "/download", R"({"url":")" + url + R"("})");
  EXPECT_EQ(added.status, 201);
  EXPECT_EQ(added.body, "");

  std::vector<std::string> frames;
  while (auto text = ws->next_text(30s)) {
    frames.push_back(*text);
    if (text->starts_with(R"({"type":"content")")) break;
  }
  ASSERT_GE(frames.size(), 6u) << testing::PrintToString(frames);
  EXPECT_EQ(frames[0], R"({"type":"download","name":"Added","id":1})");
  EXPECT_EQ(frames[1], R"({"type":"download","name":"Pending","id":1})");
  EXPECT_EQ(frames[2], R"({"type":"download","name":"Started","id":1})");
  const std::regex progress(
      R"(\{"type":"download","name":"Downloading","id":1,"downloaded":(\d+),"filesize":5242880\})");
  std::uint64_t last = 0;
  for (std::size_t i = 3; i + 2 < frames.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(frames[i], m, progress)) << frames[i];
    EXPECT_GE(std::stoull(m[1]), last);
    last = std::stoull(m[1]);
  }
  EXPECT_EQ(frames[frames.size() - 2], R"({"type":"download","name":"Completed","id":1})");
  EXPECT_EQ(frames.back(), R"({"type":"content","name":"Added","id":1})");

  const auto listed = call("GET", "/content");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.header("content-type"), "application/json");
  const std::regex record(
      R"(\[\{"id":1,"key":"/films/the movie.mp4","thumbnailUrl":null,"url":"(file://[^"?]+)\?_kxvo_item_cfg_=[A-Za-z0-9_-]+",)"
      R"("size":5242880,"duration":null,"lastPlayedTime":null,"createdAt":(\d+)000,"modifiedAt":(\d+)000,"expiresOn":null\}\])");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(listed.body, m, record)) << listed.body;
  EXPECT_EQ(m[2], m[3]) << "created and modified together";
  const std::filesystem::path file = percent_decoded(m[1].str().substr(std::string("file://").size()));
  EXPECT_EQ(file.parent_path(), content_dir());
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(std::filesystem::file_size(file), kFileSize);
  EXPECT_EQ(call("GET", "/content/1").body, listed.body.substr(1, listed.body.size() - 2));
  EXPECT_EQ(call("GET", "/content/2").body, "null");

  const auto download = call("GET", "/download/1");
  EXPECT_EQ(download.status, 200);
  EXPECT_NE(download.body.find(R"("status":"Completed","progress":[5242880,5242880]})"), std::string::npos)
      << download.body;
  EXPECT_EQ(download.body.find("authKey"), std::string::npos) << "the access token stays inside";
  EXPECT_NE(download.body.find(R"("localUrl":"file://)"), std::string::npos) << download.body;

  EXPECT_EQ(call("POST", "/content/remove", R"({"ids":[1]})").status, 200);
  EXPECT_EQ(ws->next_text(10s), R"({"type":"content","name":"Removed","id":1})");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(call("GET", "/content").body, "[]");
  EXPECT_EQ(call("POST", "/content/remove", R"({"ids":[1]})").status, 500) << "no such record";

  // Its file gone with the record, the finished download is no longer offered to open.
  for (const char* path : {"/download", "/download/1"}) {
    const auto gone = call("GET", path);
    EXPECT_NE(gone.body.find(R"("id":1,)"), std::string::npos) << gone.body;
    EXPECT_NE(gone.body.find(R"("localUrl":null,)"), std::string::npos) << gone.body;
    EXPECT_NE(gone.body.find(R"("status":"Completed")"), std::string::npos) << gone.body;
  }

  // Removing the finished download leaves no file to delete; the queue forgets it.
  EXPECT_EQ(call("POST", "/download/remove", R"({"ids":[1]})").status, 200);
  EXPECT_EQ(ws->next_text(10s), R"({"type":"download","name":"Removed","id":1})");
  EXPECT_EQ(call("GET", "/download").body, "[]");
  EXPECT_EQ(call("GET", "/download/1").body, "null");
}

TEST_F(AgentDownloads, RoutesAnswerTheirEdgeCases) {
  struct Case {
    std::string method;
    std::string path;
    std::optional<std::string> body;
    long status;
    std::string answer;
  };
  const Case cases[] = {
      {"GET", "/download", std::nullopt, 200, "[]"},
      {"GET", "/content", std::nullopt, 200, "[]"},
      {"GET", "/download/+5", std::nullopt, 200, "null"},
      {"POST", "/download/pause", R"({"ids":[]})", 200, ""},
      {"POST", "/download/pause", R"({"ids":[42]})", 200, ""},
      {"POST", "/download/resume", R"([[42]])", 200, ""},
      {"POST", "/download/remove", R"({"ids":[]})", 200, ""},
      {"POST", "/download/remove", R"({"ids":[42]})", 500, ""},
      {"POST", "/content/remove", R"({"ids":[]})", 200, ""},
      {"POST", "/download", R"({"url":"file:///etc/passwd"})", 422, "A file URL cannot be downloaded"},
  };
  for (const auto& c : cases) {
    const auto a = call(c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body.value_or("");
    EXPECT_EQ(a.body, c.answer) << c.method << " " << c.path << " " << c.body.value_or("");
  }
  EXPECT_EQ(call("GET", "/download").body, "[]") << "the file URL was not queued";
}

// Removing a running download cancels it (the page sees the item, without its access token) and
// deletes its partial file; a file that only shares an item's name is left alone.
TEST_F(AgentDownloads, RemovingARunningDownloadDeletesOnlyItsOwnFile) {
  if (!make_remote()) GTEST_SKIP() << remote_error_;
  test_http::Server media;
  media.route("/slow.mp4", test_http::Reply::bytes(std::string(kFileSize, 's')).throttle(256 * 1024));
  auto ws = listen();
  ASSERT_EQ(call("POST", "/download",
                 R"({"url":")" + remote_url(media, "/slow.mp4?_kxvo_item_cfg_=" + kItemCfg) + R"("})")
                .status,
            201);
  while (auto text = ws->next_text(30s)) {
    if (text->find(R"("name":"Downloading")") != std::string::npos) break;
  }
  ASSERT_TRUE(std::filesystem::exists(content_dir() / "1.mp4"));

  // Another content's file under the name the next item would write to; that item never starts.
  std::filesystem::create_directories(content_dir());
  { std::ofstream(content_dir() / "2.mp4") << "someone else's"; }
  ASSERT_EQ(call("POST", "/download", R"({"url":")" + remote_url(media, "/missing.mp4") + R"("})").status,
            201);

  EXPECT_EQ(call("POST", "/download/remove", R"({"ids":[1,2]})").status, 200);
  std::optional<std::string> canceled;
  while (auto text = ws->next_text(30s)) {
    if (text->starts_with(R"({"type":"download","name":"Canceled","id":1,)")) canceled = *text;
    if (*text == R"({"type":"download","name":"Removed","id":2})") break;
  }
  ASSERT_TRUE(canceled.has_value());
  EXPECT_TRUE(canceled->starts_with(R"({"type":"download","name":"Canceled","id":1,"item":{"id":1,"url":")"))
      << *canceled;
  EXPECT_NE(canceled->find(R"("metadata":{"itemCfg":{)"), std::string::npos) << *canceled;
  EXPECT_EQ(canceled->find("authKey"), std::string::npos) << *canceled;
  EXPECT_FALSE(std::filesystem::exists(content_dir() / "1.mp4"));
  EXPECT_TRUE(std::filesystem::exists(content_dir() / "2.mp4"));
}

// A download that never wrote a byte: one that failed at once leaves no file, and one whose source
// has not answered yet has made its file, which removing the item deletes.
TEST_F(AgentDownloads, RemovingADownloadThatWroteNothingDeletesItsFile) {
  if (!make_remote()) GTEST_SKIP() << remote_error_;
  test_http::Server media;
  media.route("/late.mp4", test_http::Reply::bytes(std::string(1000, 'l')).delay_head(5s));
  auto ws = listen();
  ASSERT_EQ(call("POST", "/download", R"({"url":")" + remote_url(media, "/missing.mp4") + R"("})").status,
            201);
  ASSERT_EQ(call("POST", "/download", R"({"url":")" + remote_url(media, "/late.mp4") + R"("})").status, 201);
  bool failed = false, started = false;
  while (!(failed && started)) {
    auto text = ws->next_text(30s);
    ASSERT_TRUE(text.has_value());
    failed = failed || text->starts_with(R"({"type":"download","name":"Failed","id":1,)");
    started = started || *text == R"({"type":"download","name":"Started","id":2})";
  }
  // The second one's file is made before its source is asked.
  for (int i = 0; i < 100 && !std::filesystem::exists(content_dir() / "2.mp4"); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(std::filesystem::exists(content_dir() / "1.mp4")) << "the failure left its empty file";
  ASSERT_TRUE(std::filesystem::exists(content_dir() / "2.mp4"));

  EXPECT_EQ(call("POST", "/download/remove", R"({"ids":[1,2]})").status, 200);
  EXPECT_FALSE(std::filesystem::exists(content_dir() / "1.mp4"));
  EXPECT_FALSE(std::filesystem::exists(content_dir() / "2.mp4"));
  EXPECT_EQ(call("GET", "/download").body, "[]");
}

// The files of the content folder, by name.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// Whatever way a finished file leaves the library (its record removed, its item removed when it
// could not be filed), no file is left behind that nothing names.
TEST_F(AgentDownloads, NoRemovalLeavesAFileThatNothingNames) {
  if (!make_remote()) GTEST_SKIP() << remote_error_;
  test_http::Server media;
  media.route("/films/a.mp4", test_http::Reply::bytes(std::string(300'000, 'a')));
  media.route("/films/%FF.mp4", test_http::Reply::bytes(std::string(1000, 'f')));
  auto ws = listen();
  auto wait_for = [&](const std::string& frame) {
    while (auto text = ws->next_text(30s)) {
      if (*text == frame) return true;
    }
    return false;
  };
  const std::string body =
      R"({"url":")" + remote_url(media, "/films/a.mp4?_kxvo_item_cfg_=" + kItemCfg) + R"("})";

  // The same content twice: one record, one file, the later download's.
  ASSERT_EQ(call("POST", "/download", body).status, 201);
  ASSERT_TRUE(wait_for(R"({"type":"content","name":"Added","id":1})"));
  media.route("/films/a.mp4", test_http::Reply::bytes(std::string(200'000, 'b')));
  ASSERT_EQ(call("POST", "/download", body).status, 201);
  ASSERT_TRUE(wait_for(R"({"type":"download","name":"Completed","id":2})"));
  ASSERT_TRUE(wait_for(R"({"type":"content","name":"Added","id":1})"));
  EXPECT_EQ(files_in(content_dir()), std::vector<std::string>{"_films_a.mp4"});
  EXPECT_EQ(std::filesystem::file_size(content_dir() / "_films_a.mp4"), 200'000u);
  EXPECT_NE(call("GET", "/content").body.find(R"("size":200000,)"), std::string::npos);
  EXPECT_EQ(call("POST", "/content/remove", R"({"ids":[1]})").status, 200);
  EXPECT_EQ(files_in(content_dir()), std::vector<std::string>{});
  EXPECT_EQ(call("POST", "/download/remove", R"({"ids":[1,2]})").status, 200);

  // A finished download whose key cannot be filed: its file goes with its item.
  ASSERT_EQ(call("POST", "/download",
                 R"({"url":")" + remote_url(media, "/films/%FF.mp4?_kxvo_item_cfg_=" + kItemCfg) + R"("})")
                .status,
            201);
  ASSERT_TRUE(wait_for(R"({"type":"download","name":"Completed","id":3})"));
  EXPECT_EQ(call("GET", "/content").body, "[]");
  EXPECT_EQ(files_in(content_dir()), std::vector<std::string>{"_films_%FF.mp4"});
  EXPECT_EQ(call("POST", "/download/remove", R"({"ids":[3]})").status, 200);
  EXPECT_EQ(files_in(content_dir()), std::vector<std::string>{});
}

// The web view sends a page's handshake with its own user agent, which holds no token: the page
// offers the token as a subprotocol, which the answer names (else the page's socket fails), and
// it counts for the upgrade only. Without it the channel is refused.
TEST_F(AgentDownloads, AnUpgradeThatOffersTheTokenOpensTheChannelWithIt) {
  const std::string plain = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15\r\n";
  const std::string offered = "tessaro." + kToken;
  WsTestClient page(port_);
  ASSERT_EQ(page.upgrade("/ws/event", plain + "Sec-WebSocket-Protocol: chat, " + offered + "\r\n"), 101);
  EXPECT_NE(page.answer_head().find("Sec-WebSocket-Protocol: " + offered + "\r\n"), std::string::npos)
      << page.answer_head();
  const auto ping = page.next(10s);
  EXPECT_TRUE(ping && ping->opcode == 9) << "the channel did not start";

  WsTestClient other(port_);
  EXPECT_EQ(other.upgrade("/ws/event", plain + "Sec-WebSocket-Protocol: chat\r\n"), 403);
  WsTestClient own(port_);
  ASSERT_EQ(own.upgrade("/ws/event", kUaLine + "\r\n"), 101);
  EXPECT_EQ(own.answer_head().find("Sec-WebSocket-Protocol"), std::string::npos) << own.answer_head();
  EXPECT_EQ(
      http_call(port_,
                {"GET", "/hello", {plain.substr(0, plain.size() - 2), "Sec-WebSocket-Protocol: " + offered}})
          .status,
      403);
}

// A page that sends text and then closes: both are only logged; the connection ends.
TEST_F(AgentDownloads, PageMessagesAreOnlyLogged) {
  auto ws = listen();
  EXPECT_TRUE(ws->send_text("hello"));
  EXPECT_TRUE(ws->send_close(1000, "bye"));
  auto close = ws->next(10s);
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->opcode, 8) << "the close is answered";
  EXPECT_EQ(call("GET", "/hello").status, 200);
}

// The page is pinged once, at the start, and never again: a page that stays silent past the
// server's former keep-alive point (150 s) gets no further ping, and its events still come.
TEST_F(AgentDownloads, ASilentPageIsPingedOnlyAtTheStart) {
  auto ws = listen();
  const auto frame = ws->next(160s);
  EXPECT_FALSE(frame.has_value()) << "a frame of opcode " << frame->opcode << " came";
  test_http::Server media;  // every path is 404: the download fails at once
  ASSERT_EQ(call("POST", "/download", R"({"url":")" + media.url("/missing.mp4") + R"("})").status, 201);
  const auto added = ws->next_text(30s);
  EXPECT_EQ(added, R"({"type":"download","name":"Added","id":1})");
}

// 100 pages that never read, then many events: the page that reads gets every frame in order
// and the downloads go on; the agent stays responsive.
TEST_F(AgentDownloads, PagesThatDoNotReadHoldUpNothing) {
  test_http::Server media;  // every path is 404: each download fails at once
  std::vector<std::unique_ptr<WsTestClient>> stalled;
  for (int i = 0; i < 100; ++i) stalled.push_back(listen(4096));
  auto reader = listen();

  constexpr int kDownloads = 200;
  for (int i = 0; i < kDownloads; ++i) {
    ASSERT_EQ(call("POST", "/download",
                   R"({"url":")" + media.url("/missing/" + std::to_string(i) + ".mp4") + R"("})")
                  .status,
              201);
  }
  int failed = 0;
  int added = 0;
  while (failed < kDownloads) {
    auto text = reader->next_text(60s);
    ASSERT_TRUE(text.has_value()) << "after " << failed << " failures";
    if (text->find(R"("name":"Failed")") != std::string::npos) ++failed;
    if (text->find(R"("name":"Added")") != std::string::npos) {
      EXPECT_EQ(*text, R"({"type":"download","name":"Added","id":)" + std::to_string(++added) + "}");
    }
  }
  EXPECT_EQ(added, kDownloads);
  EXPECT_EQ(call("GET", "/hello").status, 200);
}

}  // namespace
