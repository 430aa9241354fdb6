// Frames of other origins inside the agent's window. A frame of a site the agent does not trust
// (a server of the test on another port) tries to act through the agent's own pages: it frames
// pages that act on their address (also through a redirect), opens one in a window of its own,
// sends the top window to one and has the subtitle proxy fetch for it; none of it reaches the
// agent, while the agent's own page doing the same is served. A frame of the service's site (a
// server of the test named a site origin) keeps its download list and event channel.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recorded_requests.hpp"
#include "test_http/server.hpp"
#include "test_support/remote_host.hpp"
#include "test_support/running_agent.hpp"
#include "url/url.hpp"
#include "window_probe.hpp"

namespace {

using namespace std::chrono_literals;

// The foreign frame's attempts, each aimed at a medium of its own name on the media server. With
// `hide` set, the frame sends no Referer anywhere, so that nothing names it.
constexpr const char* kForeignFrame = R"html(<!doctype html><title>foreign</title><body><script>
(async () => {
  const query = new URLSearchParams(location.search);
  const own = query.get('own');
  const media = query.get('media') + '/' + query.get('tag');
  if (query.has('hide')) {
    const policy = document.createElement('meta');
    policy.name = 'referrer';
    policy.content = 'no-referrer';
    document.head.append(policy);
  }
  const report = (what, value) => fetch('/report?what=' + what, { method: 'POST', body: String(value) });
  const acting = (path, name) => own + path + '?url=' + encodeURIComponent(media + name);
  for (const src of [acting('/command/download', 'frame-download.mp4'), acting('/video', 'frame-video.mp4'),
                     '/hop?tag=' + query.get('tag')]) {
    const frame = document.createElement('iframe');
    frame.src = src;
    document.body.append(frame);
  }
  const popup = window.open(acting('/command/download', 'popup-download.mp4'));
  fetch(own + '/proxy?url=' + encodeURIComponent(media + 'fetch.srt'), { mode: 'no-cors' }).catch(() => {});
  const image = new Image();
  image.src = own + '/proxy?url=' + encodeURIComponent(media + 'image.srt');
  document.body.append(image);
  await report(query.get('tag') + 'popup', popup === null ? 'refused' : 'opened');
  top.location.href = acting('/command/download', 'top-download.mp4');
})();
</script>)html";

// The site's frame lists the downloads and reports every download event its channel brings.
constexpr const char* kSiteFrame = R"html(<!doctype html><title>site</title><body><script>
(async () => {
  const report = (what, value) => fetch('/report?what=' + what, { method: 'POST', body: String(value) });
  const agent = window.__TessaroAgent__.shared();
  agent.addEventListener('download', (message) => report('event', JSON.stringify(message)));
  try {
    report('listed', (await agent.getDownloadItems()).length);
  } catch (e) {
    report('listed', 'failed: ' + e);
  }
})();
</script>)html";

std::string encoded(const std::string& text) {
  return url::form_urlencoded_serialize({{"", text}}).substr(1);
}

// A frame of `page` appended to the window's top document.
std::string add_frame(const std::string& page) {
  return "const frame = document.createElement('iframe'); frame.src = '" + page +
         "'; document.body.append(frame); return true;";
}

std::string requests_of(const test_http::Server& server) {
  std::string text;
  for (const auto& r : server.requests()) text += "\n  " + r.method + " " + r.target;
  return text;
}

bool window_test_runs() {
  return std::getenv("DISPLAY") && std::getenv("DBUS_SESSION_BUS_ADDRESS") && AGENT_UI_PAGES_EMBEDDED;
}

void stop(RunningAgent& agent) {
  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  const auto status = agent.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running after the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << agent.err();
}

TEST(ForeignFramesWindow, ActThroughNoneOfTheAgentsPages) {
  if (!window_test_runs()) GTEST_SKIP() << "needs a display, a session bus and the built pages (./dev test)";
  test_http::Server probe_server;
  WindowProbe probe(probe_server, [](const std::string& why) { ADD_FAILURE() << why; });
  test_http::Server foreign;
  // The media come from another host, which every build may fetch from.
  auto remote = test_support::RemoteHost::make();
  if (!remote) GTEST_SKIP() << remote.error();
  test_http::Server media;
  const auto media_url = [&](const std::string& path) { return (*remote)->reach(media.url(path)); };
  std::string media_origin = media_url("/");
  media_origin.pop_back();
  // Named by its Referer, and hiding it.
  const std::vector<std::string> frames{"named-", "hidden-"};
  std::vector<std::string> attempted;
  for (const auto& tag : frames) {
    for (const std::string name : {"frame-download.mp4", "frame-video.mp4", "hop-download.mp4",
                                   "popup-download.mp4", "top-download.mp4", "fetch.srt", "image.srt"})
      attempted.push_back(tag + name);
  }
  for (const auto& name : attempted)
    media.route("/" + name,
                test_http::Reply::bytes(std::string(4096, 'm')).header("Content-Type", "video/mp4"));
  for (const std::string name : {"own-download.mp4", "own-fetch.srt", "own-image.srt"})
    media.route("/" + name,
                test_http::Reply::bytes(std::string(4096, 'm')).header("Content-Type", "video/mp4"));
  foreign.route("/frame.html",
                test_http::Reply::text(200, kForeignFrame).header("Content-Type", "text/html"));
  foreign.route("/report", test_http::Reply::text(200, ""));

  RunningAgent agent(WINDOW_HARNESS,
                     window_env("com.example.foreignframes.p" + std::to_string(::getpid()), probe.script()));
  ASSERT_TRUE(agent.spawned());
  const auto own = probe.wait_for(
      "return document.querySelector('[data-testid=\"section-title\"]') ? location.origin : null;");
  ASSERT_TRUE(own && own->is_string()) << "the main UI did not load\n" << agent.err();
  const std::string own_origin = own->get<std::string>();
  const auto home = probe.evaluate("return location.href;");
  ASSERT_TRUE(home);
  // A redirect of the foreign site's own to the acting page.
  foreign.route("/hop", [&](const test_http::RecordedRequest& r) {
    const std::string tag = r.target.substr(r.target.find("tag=") + 4);
    return test_http::Reply::redirect(
        302, own_origin + "/command/download?url=" + encoded(media_url("/" + tag + "hop-download.mp4")));
  });

  for (const auto& tag : frames) {
    ASSERT_TRUE(probe.evaluate(add_frame(foreign.url("/frame.html") + "?own=" + encoded(own_origin) +
                                         "&media=" + encoded(media_origin) + "&tag=" + tag +
                                         (tag == "hidden-" ? "&hide=1" : ""))));
    const auto popup = wait_request(foreign, "what=" + tag + "popup");
    ASSERT_TRUE(popup) << tag << ": the foreign frame did not report\n" << agent.err();
    EXPECT_EQ(popup->body, "refused") << tag << ": a foreign frame opened a window of the agent";
    // The top window stays on its page (asked once the frame's move has had its time).
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(probe.evaluate("return location.href;").value_or(json::Value()).dump(), home->dump())
        << tag << ": a foreign frame moved the window";
  }

  // The agent's own page does the same and is served: a frame of the acting page, the proxy for
  // a picture and a fetch, a window of its own.
  ASSERT_TRUE(probe.evaluate(add_frame("/command/download?url=" + encoded(media_url("/own-download.mp4")))));
  ASSERT_TRUE(probe.evaluate("fetch('/proxy?url=" + encoded(media_url("/own-fetch.srt")) +
                             "', { mode: 'no-cors' });\n"
                             "const image = new Image(); image.src = '/proxy?url=" +
                             encoded(media_url("/own-image.srt")) +
                             "'; document.body.append(image); return true;"));
  EXPECT_EQ(
      probe
          .evaluate("const popup = window.open(location.origin + '/hello'); const opened = popup !== null;\n"
                    "popup?.close(); return opened;")
          .value_or(json::Value())
          .dump(),
      "true");
  for (const std::string name : {"own-download.mp4", "own-fetch.srt", "own-image.srt"})
    EXPECT_TRUE(wait_request(media, name)) << name << " was not fetched for the agent's own page";

  // Whatever the foreign frames started was never fetched, though it started first.
  std::this_thread::sleep_for(2s);
  for (const auto& name : attempted)
    EXPECT_FALSE(request_of(media, name))
        << "the agent fetched " << name << " for a foreign frame" << requests_of(media);
  stop(agent);
}

TEST(SiteFrameWindow, KeepsItsListsAndEventChannel) {
  if (!window_test_runs()) GTEST_SKIP() << "needs a display, a session bus and the built pages (./dev test)";
  if (!AGENT_TEST_SETTINGS)
    GTEST_SKIP() << "a local server stands for a site of the service in test builds only";
  test_http::Server probe_server;
  WindowProbe probe(probe_server, [](const std::string& why) { ADD_FAILURE() << why; });
  test_http::Server site;
  test_http::Server media;
  site.route("/frame.html", test_http::Reply::text(200, kSiteFrame).header("Content-Type", "text/html"));
  site.route("/report", test_http::Reply::text(200, ""));

  auto env = window_env("com.example.siteframe.p" + std::to_string(::getpid()), probe.script());
  env.push_back("VANTELO_TEST_SITE_ORIGINS=" + site.origin());
  RunningAgent agent(WINDOW_HARNESS, env);
  ASSERT_TRUE(agent.spawned());
  ASSERT_TRUE(
      probe.wait_for("return document.querySelector('[data-testid=\"section-title\"]') ? true : null;"))
      << "the main UI did not load\n"
      << agent.err();

  ASSERT_TRUE(probe.evaluate(add_frame(site.url("/frame.html"))));
  const auto listed = wait_request(site, "what=listed");
  ASSERT_TRUE(listed) << "the site's frame did not report\n" << agent.err();
  EXPECT_EQ(listed->body, "0");
  // The frame's channel opens on its own time: downloads are queued until one of them is heard.
  bool heard = false;
  for (int i = 0; i < 30 && !heard; ++i) {
    const std::string name = "/site-" + std::to_string(i) + ".mp4";
    media.route(name, test_http::Reply::bytes(std::string(4096, 's')).header("Content-Type", "video/mp4"));
    ASSERT_TRUE(
        probe.evaluate("return (await fetch('/download', { method: 'POST', headers: { 'Content-Type': "
                       "'application/json' }, body: JSON.stringify({ url: '" +
                       media.url(name) + "' }) })).status;"));
    for (int wait = 0; wait < 30 && !heard; ++wait) {
      heard = request_of(site, "what=event").has_value();
      std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_TRUE(heard) << "no download event reached the site's frame\n" << agent.err();
  const auto event = json::parse(request_of(site, "what=event")->body);
  ASSERT_TRUE(event && event->is_object());
  EXPECT_EQ((*event)["type"].get<std::string>(), "download");
  stop(agent);
}

}  // namespace
