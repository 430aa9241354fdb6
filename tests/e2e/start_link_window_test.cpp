// A link that starts the agent, as a desktop entry's Exec line hands it over: each kind of link
// (download, streaming, link code, open) is carried out by the new instance as a running one
// carries it out, one start after the other on one user's profile. The link's resolution can end
// long before the main window has its first page; what it asks of the page must not be lost. The
// first start of all is a streaming link on a profile that never ran the agent: a new user's first
// click, whose player must not open before the pages' service worker can serve its stream.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"
#include "deep_links_testing/signed_link.hpp"
#include "fake_service/fake_service.hpp"
#include "remote_clip.hpp"
#include "test_http/server.hpp"
#include "test_http/test_ca.hpp"
#include "test_support/display.hpp"
#include "test_support/remote_host.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "url/url.hpp"
#include "window_probe.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kApiKey = "window-test-api-key";
constexpr const char* kLinkCode = "lesson-code";

// True once one of `server`'s requests has the path `path`, within the page timeout.
bool wait_request(const test_http::Server& server, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kPageTimeout;
  for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    for (const auto& r : server.requests()) {
      if (r.path == path) return true;
    }
  }
  return false;
}

// A script for the probe: true once the window's video page has the player open on `media`.
std::string player_opened_on(const std::string& media) {
  return "const frame = document.querySelector('iframe[title=\"player\"]');\n"
         "if (location.pathname !== '/video' || !frame?.src) return null;\n"
         "return new URL(frame.src).searchParams.get('video-url') === '" +
         media + "' || null;";
}

// A script for the probe: the player's video once it has played a second or failed, or the video
// page's notice that the player could not start.
constexpr const char* kPlayerVideoState = R"js(
  const notice = document.querySelector('[data-testid="player-not-ready"]');
  if (notice) return { notice: notice.textContent };
  const frame = document.querySelector('iframe[title="player"]');
  const video = frame?.contentDocument?.querySelector('video');
  if (!video || (video.currentTime < 1 && !video.error)) return null;
  return { currentTime: video.currentTime, error: video.error ? video.error.code : null, src: video.currentSrc,
           frameUnderWorker: Boolean(frame.contentWindow.navigator.serviceWorker?.controller),
           pageUnderWorker: Boolean(navigator.serviceWorker?.controller),
           registration: await navigator.serviceWorker?.getRegistration().then((r) => r && {
             active: r.active?.state ?? null, waiting: r.waiting?.state ?? null, installing: r.installing?.state ?? null }) };
)js";

// True once the player's video has played a second of its stream; says what it showed when not.
bool video_played(WindowProbe& probe) {
  const auto state = probe.wait_for(kPlayerVideoState);
  if (!state) {
    ADD_FAILURE() << "the player's video neither played nor failed";
    return false;
  }
  const bool played = state->contains("currentTime") && (*state)["error"].is_null() &&
                      (*state)["currentTime"].get<double>() >= 1.0;
  if (!played) ADD_FAILURE() << "the player's video did not play: " << state->dump();
  return played;
}

using StartLinkWindow = RemoteClipWindowTest;

TEST_F(StartLinkWindow, EachKindOfLinkIsCarriedOutByTheStartItBegins) {
  test_http::Server host;
  const auto media_url = [&](const std::string& name) {
    host.route("/media/" + name, test_http::Reply::bytes(media).header("Content-Type", "video/webm"));
    return remote->reach(host.url("/media/" + name));
  };
  const std::string downloaded = media_url("downloaded.webm");
  const std::string first_streamed = media_url("first-streamed.webm");
  const std::string streamed = media_url("streamed.webm");
  const std::string by_code = media_url("by-code.webm");
  // The service resolves the link code to a medium of its own.
  const auto ca = test_http::TestCa::create();
  fake_service::FakeService service(ca);
  service.serve_link("prod", kLinkCode, {by_code}, kApiKey);
  // A page of the service's site, in the builds that let a test's server stand for the site.
  test_http::Server site;
  site.route("/opened.html", test_http::Reply::text(200, "<!doctype html><title>opened</title>")
                                 .header("Content-Type", "text/html"));

  const std::string link_host = "://" + std::string(build_settings::kAppLinkHost);
  const auto streaming_link = [&](const std::string& medium) {
    return deep_links_testing::signed_link("x-vantelo-agent" + link_host + "/streaming?" +
                                           url::form_urlencoded_serialize({{"url", medium}}));
  };
  // The player plays the link's medium, whose stream reaches the media's host.
  const auto streams = [&](const std::string& medium, const std::string& path) {
    return [&, medium, path](WindowProbe& probe) {
      return video_played(probe) && probe.wait_for(player_opened_on(medium)).has_value() &&
             wait_request(host, path);
    };
  };
  struct Case {
    std::string kind;
    std::string link;
    // What the kind's task does: true once it is done.
    std::function<bool(WindowProbe&)> done;
  };
  std::vector<Case> cases = {
      {"download",
       deep_links_testing::signed_link("x-vantelo-agent-alt" + link_host + "/download?" +
                                       url::form_urlencoded_serialize({{"url", downloaded}})),
       [&](WindowProbe& probe) {
         // The queue fetched it and the agent's download list has it finished.
         return wait_request(host, "/media/downloaded.webm") &&
                probe
                    .wait_for(
                        "const items = await fetch('/download').then((r) => r.json()).catch(() => []);\n"
                        "return items.some((i) => i.url === '" +
                        downloaded + "' && i.status === 'Completed') || null;")
                    .has_value();
       }},
      {"streaming", streaming_link(streamed), streams(streamed, "/media/streamed.webm")},
      {"link code",
       deep_links_testing::signed_link("x-vantelo-agent" + link_host + "/stream?link=" + kLinkCode),
       [&](WindowProbe& probe) {
         return wait_request(service.server(), std::string("/prod/link/") + kLinkCode) &&
                probe.wait_for(player_opened_on(by_code)).has_value() &&
                wait_request(host, "/media/by-code.webm");
       }},
  };
  if (AGENT_TEST_SETTINGS) {
    // The release build shows its own sites' pages alone, which no test can serve.
    cases.push_back({"open",
                     "x-vantelo-agent" + link_host + "/open?" +
                         url::form_urlencoded_serialize({{"url", site.url("/opened.html")}}),
                     [&](WindowProbe&) { return wait_request(site, "/opened.html"); }});
  }

  // One user's profile for every start, new to the agent at the first.
  TempDir profile;
  const auto start = [&](const std::vector<std::string>& arguments,
                         const std::function<bool(WindowProbe&)>& done) {
    test_http::Server pages;
    WindowProbe probe(pages, [](const std::string& why) { ADD_FAILURE() << why; });
    auto env = window_env("com.example.startlink.p" + std::to_string(::getpid()), probe.script());
    env.insert(
        env.end(),
        {"XDG_DATA_HOME=" + profile.path().string(), "WINDOW_TEST_LINK_API_HOST=" + service.host(),
         "WINDOW_TEST_LINK_API_KEY=" + std::string(kApiKey),
         "WINDOW_TEST_LINK_CA_FILE=" + ca.ca_file().string(), "VANTELO_TEST_SITE_ORIGINS=" + site.origin()});
    RunningAgent agent(WINDOW_HARNESS, env, arguments);
    ASSERT_TRUE(agent.spawned());
    EXPECT_TRUE(done(probe)) << agent.err();

    ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
    const auto status = agent.wait_exit();
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << agent.err();
  };
  {
    SCOPED_TRACE("streaming link on a new profile (lost or not played when this fails)");
    start({streaming_link(first_streamed)}, [&](WindowProbe& probe) {
      return streams(first_streamed, "/media/first-streamed.webm")(probe) &&
             probe.wait_for("return (await navigator.serviceWorker.getRegistration())?.active ? true : null;")
                 .has_value();
    });
  }
  ASSERT_FALSE(testing::Test::HasFailure()) << "the first start did not play or install the pages' worker";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " link " + c.link + " (lost when this fails)");
    start({c.link}, c.done);
  }
}

}  // namespace
