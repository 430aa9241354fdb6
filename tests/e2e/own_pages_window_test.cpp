// What the agent's own pages hand to other hosts, in the agent's window: a subtitle host on
// another machine that the player's subtitle road reaches through the local server's proxy (as a
// page under the agent's service worker fetches it) never learns the window's token, and a site
// whose pictures and frames an own page shows learns nothing of the local server (no Referer
// naming its port); an open link to the own download page queues no more media than a link may.
// The page the shell loaded names no page that asks for it, nor does a step back to it: the
// window follows them all the same.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"
#include "json/value.hpp"
#include "test_http/server.hpp"
#include "test_support/remote_host.hpp"
#include "test_support/running_agent.hpp"
#include "url/url.hpp"
#include "window_probe.hpp"

namespace {

using namespace std::chrono_literals;

const std::string kSrt =
    "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nWorld\r\n";

// The agent with its window, its main UI loaded, read through the probe.
class OwnPagesWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run (the test's runner does)";
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus for the single instance";
    if (!AGENT_UI_PAGES_EMBEDDED)
      GTEST_SKIP() << "the pages were not built before configuring (./dev test builds them)";
  }

  void start() {
    agent_.emplace(WINDOW_HARNESS, window_env(app_id_, probe_.script()));
    ASSERT_TRUE(agent_->spawned());
    const auto own = wait_for_main_ui(probe_, "location.origin");
    ASSERT_TRUE(own && own->is_string()) << "the main UI did not load\n" << agent_->err();
    origin_ = own->get<std::string>();
    // The token as the agent's own frames read it, to look for in what other hosts get.
    const auto agent =
        probe_.evaluate("return / Tessaro\\/([0-9a-f-]+)/.exec(navigator.userAgent)?.[1] ?? '';");
    ASSERT_TRUE(agent && !agent->get<std::string>().empty()) << "the own page reads no token";
    token_ = agent->get<std::string>();
  }

  void TearDown() override {
    if (!agent_) return;
    ASSERT_EQ(::kill(agent_->pid(), SIGTERM), 0);
    const auto status = agent_->wait_exit();
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << agent_->err();
  }

  // Every request `server` got whose target holds `part`, once there are `count` of them.
  std::vector<test_http::RecordedRequest> requests_of(const test_http::Server& server,
                                                      const std::string& part, std::size_t count = 1) {
    std::vector<test_http::RecordedRequest> found;
    for (const auto deadline = std::chrono::steady_clock::now() + kPageTimeout;
         found.size() < count && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
      found.clear();
      for (auto& r : server.requests()) {
        if (r.target.find(part) != std::string::npos) found.push_back(std::move(r));
      }
    }
    return found;
  }

  // What in `r` names the agent to another host: the token, its fields, the local server's port.
  std::vector<std::string> agent_traces(const test_http::RecordedRequest& r) const {
    const std::string local_host = "localhost:" + port();
    std::vector<std::string> traces;
    for (const auto& [name, value] : r.headers) {
      const std::string line = name + ": " + value;
      if (value.find(token_) != std::string::npos || http_field_is(name, "tessaro-token") ||
          http_field_is(name, "sec-websocket-protocol") || value.find(local_host) != std::string::npos)
        traces.push_back(line);
    }
    return traces;
  }

  std::string port() const { return url::Url::parse(origin_)->port(); }

  // N of the path "/media/N.mp4", -1 for any other.
  static int media_place(const std::string& path) {
    constexpr std::string_view kPrefix = "/media/", kSuffix = ".mp4";
    if (!path.starts_with(kPrefix) || !path.ends_with(kSuffix)) return -1;
    const std::string_view digits =
        std::string_view(path).substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
    int place = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), place);
    return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? place : -1;
  }

  static bool http_field_is(const std::string& name, std::string_view wanted) {
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  }

  test_http::Server probe_server_;
  WindowProbe probe_{probe_server_, [](const std::string& why) { ADD_FAILURE() << why; }};
  std::string app_id_ = "com.example.ownpages.p" + std::to_string(::getpid());
  std::optional<RunningAgent> agent_;
  std::string origin_;
  std::string token_;
};

// The player's road for every subtitle track in a build with the local TLS server: a track of the
// proxy's address in the form the agent's service worker takes over (here the plain server's,
// named by its masked port), which adds the token for the local server. The host gets the file
// it serves as WebVTT, and nothing of the agent's.
TEST_F(OwnPagesWindow, ARemoteSubtitleHostNeverGetsTheTokenThroughTheProxy) {
  auto host = test_support::RemoteHost::make();
  if (!host) GTEST_SKIP() << host.error();
  test_http::Server subtitles;
  subtitles.route("/leak.srt", test_http::Reply::text(200, kSrt));
  const std::string subtitle_url = (*host)->reach(subtitles.url("/leak.srt"));
  ASSERT_NO_FATAL_FAILURE(start());

  ASSERT_TRUE(probe_.wait_for("return navigator.serviceWorker.controller ? true : null;"))
      << "the agent's service worker never took the page\n"
      << agent_->err();
  const long fallback = std::stol(port()) ^ build_settings::kFallbackPortMask;
  const auto fetched =
      probe_.evaluate("const proxied = (via) => location.origin + '/proxy?' + new URLSearchParams({ url: '" +
                      subtitle_url + "?via=' + via, fallback: '" + std::to_string(fallback) +
                      "' });\n"
                      "const video = document.createElement('video');\n"
                      "const track = document.createElement('track');\n"
                      "track.kind = 'subtitles'; track.src = proxied('track'); track.default = true;\n"
                      "video.append(track); document.body.append(video); track.track.mode = 'hidden';\n"
                      "const answer = await fetch(proxied('fetch'));\n"
                      "return { status: answer.status, body: await answer.text() };");
  ASSERT_TRUE(fetched) << agent_->err();
  EXPECT_EQ((*fetched)["status"].get<int>(), 200) << fetched->dump();
  EXPECT_TRUE((*fetched)["body"].get<std::string>().starts_with("WEBVTT")) << fetched->dump();
  const auto cues = probe_.wait_for(
      "const track = document.querySelector('video > track');\n"
      "return track?.readyState >= 2 ? [track.readyState, track.track.cues?.length ?? 0] : null;");
  EXPECT_EQ(cues.value_or(json::Value()).dump(), "[2,2]") << "the track did not load through the proxy";
  // Both went through the worker, which names the token to the local server.
  const auto served = probe_.evaluate(
      "return performance.getEntriesByType('resource').filter((e) => e.name.includes('/proxy?'))"
      ".map((e) => e.workerStart > 0);");
  EXPECT_EQ(served.value_or(json::Value()).dump(), "[true,true]") << "not both taken by the service worker";

  for (const std::string via : {"via=track", "via=fetch"}) {
    const auto got = requests_of(subtitles, via);
    ASSERT_EQ(got.size(), 1u) << via;
    EXPECT_EQ(agent_traces(got[0]), std::vector<std::string>{}) << via;
  }
}

// An open link hands the window an address of the agent's own download page with 150 media: the
// page queues the first 100, as a link's own list is cut. What the page shows of another site
// (a picture, a frame, a fetch) reaches that site without a Referer naming the local server.
TEST_F(OwnPagesWindow, AnOpenLinkQueuesNoMoreThanALinkMayAndOtherSitesLearnNoPort) {
  test_http::Server site;
  site.route("/pixel.png", test_http::Reply::text(200, "not a picture").header("Content-Type", "image/png"));
  site.route(
      "/frame.html",
      test_http::Reply::text(200, "<!doctype html><title>site</title>").header("Content-Type", "text/html"));
  ASSERT_NO_FATAL_FAILURE(start());

  std::vector<std::pair<std::string, std::string>> media;
  for (int i = 0; i < 150; ++i) media.emplace_back("url", site.url("/media/" + std::to_string(i) + ".mp4"));
  const std::string page = origin_ + "/command/download?" + url::form_urlencoded_serialize(media);
  const std::string link = "x-vantelo-agent://" + std::string(build_settings::kAppLinkHost) + "/open?" +
                           url::form_urlencoded_serialize({{"url", page}});
  RunningAgent second(WINDOW_HARNESS, window_env(app_id_, probe_.script()), {link});
  ASSERT_TRUE(second.spawned());
  ASSERT_TRUE(second.wait_exit().has_value()) << "the second start kept running";
  // The download page queues what it takes and then shows the main UI again; a navigation drops
  // the page's answers in flight, so every question waits for one.
  ASSERT_TRUE(
      probe_.wait_for("return location.pathname === '/' &&\n"
                      "    (await (await fetch('/download')).json()).length ? true : null;"))
      << "the download page queued nothing\n"
      << agent_->err();
  // The page sends its adds at once; give any beyond the bound the time to arrive.
  std::this_thread::sleep_for(3s);
  const auto queued = probe_.wait_for(
      "return (await (await fetch('/download')).json()).map((item) => new URL(item.url).pathname);");
  ASSERT_TRUE(queued && queued->is_array()) << agent_->err();
  // Each medium by its place in the link, in numeric order: the first 100, each once. (Paths
  // would print in the order of their text, which hides which of the link's media came.)
  std::vector<int> places;
  for (const auto& path : *queued) places.push_back(media_place(path.get<std::string>()));
  std::ranges::sort(places);
  std::vector<int> first(100);
  std::iota(first.begin(), first.end(), 0);
  EXPECT_EQ(places, first) << queued->size() << " queued, the furthest at place "
                           << (places.empty() ? -1 : places.back()) << " of the link";

  ASSERT_TRUE(probe_.evaluate("const img = new Image(); img.src = '" + site.url("/pixel.png?via=image") +
                              "'; document.body.append(img);\n"
                              "const frame = document.createElement('iframe'); frame.src = '" +
                              site.url("/frame.html?via=frame") +
                              "'; document.body.append(frame);\n"
                              "await fetch('" +
                              site.url("/pixel.png?via=fetch") +
                              "', { mode: 'no-cors' }).catch(() => null);\n"
                              "return true;"));
  for (const std::string via : {"via=image", "via=frame", "via=fetch"}) {
    const auto got = requests_of(site, via);
    ASSERT_FALSE(got.empty()) << via << " never reached the site";
    EXPECT_FALSE(got[0].header("referer")) << via << ": " << got[0].header("referer").value_or("");
    EXPECT_EQ(agent_traces(got[0]), std::vector<std::string>{}) << via;
  }
}

// The window's history goes where the shell took it, though no Referer names who asks: a step
// back to the page the shell loaded from another own page, a step forward again, a reload.
TEST_F(OwnPagesWindow, GoesBackForwardAndReloadsWhereTheShellTookIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto shown = probe_.evaluate("return location.href;");
  ASSERT_TRUE(shown && shown->is_string());
  const std::string home = shown->get<std::string>();
  const std::string other = origin_ + "/index.html?again=1";
  // Where `how` takes the window: the address of the document of the main UI it shows next. The
  // step starts a while after the probe's answer has left (a navigation drops the page's fetches),
  // and marks the document it leaves with a name of its own: a step through the history may bring
  // back the very document an earlier one left.
  int steps_taken = 0;
  const auto step = [&](const std::string& how) -> std::string {
    const std::string left = "left" + std::to_string(++steps_taken);
    const auto now =
        probe_.wait_for("if (!sessionStorage.getItem('" + left + "')) {\n  sessionStorage.setItem('" + left +
                        "', '1');\n  window." + left + " = true;\n  setTimeout(() => " + how +
                        ", 500);\n  return null;\n}\n"
                        "return document.querySelector('[data-testid=\"section-title\"]') && !window." +
                        left + " ? location.href : null;");
    return now && now->is_string() ? now->get<std::string>() : "";
  };

  ASSERT_EQ(step("location.assign('" + other + "')"), other) << agent_->err();
  const std::pair<std::string, std::string> steps[] = {{"history.back()", home},
                                                       {"history.forward()", other},
                                                       {"history.back()", home},
                                                       {"location.reload()", home}};
  for (const auto& [how, where] : steps) ASSERT_EQ(step(how), where) << how << "\n" << agent_->err();
}

}  // namespace
