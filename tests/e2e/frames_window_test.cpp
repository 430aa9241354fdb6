// Frames of other origins inside the agent's window. A frame of a site the agent does not trust
// (a server of the test on another port) tries to act through the agent's own pages: it frames
// pages that act on their address (also through a redirect), opens one in a window of its own,
// sends the top window to one and has the subtitle proxy fetch for it; none of it reaches the
// agent, while the agent's own page doing the same is served. A frame of the service's site (a
// server of the test named a site origin) keeps its download and content lists and its event
// channel; so does a frame of the build's own https site origin, served by the test on a machine
// that resolves the site and the local TLS host and trusts their certificates, where the frame
// reads everything from the agent's local TLS host.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"
#include "fake_cert_host/test_bundle.hpp"
#include "recorded_requests.hpp"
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

// The site's frame lists the downloads and the contents, and reports every download event its
// channel brings and, for an added download, the length of its download list once the list has
// taken the download in. It shows what it reports.
constexpr const char* kSiteFrame = R"html(<!doctype html><title>site</title><body><script>
(async () => {
  const report = (what, value) => {
    document.body.append(what + ': ' + value, document.createElement('br'));
    return fetch('/report?what=' + what, { method: 'POST', body: String(value) });
  };
  const agent = window.__TessaroAgent__.shared();
  const length = (list) => list.then((items) => items.length, (e) => 'failed: ' + e);
  agent.addEventListener('download', async (message) => {
    await report('event', JSON.stringify(message));
    if (message.name === 'Added') report('added-listed', await length(agent.getDownloadItems()));
  });
  report('listed', await length(agent.getDownloadItems()));
  report('contents', await length(agent.getContentItems()));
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

// A frame of `frame_url` (the site's frame page, served by `site`) in the main window gets its
// empty lists, and a download event of one of the downloads the window queues of `media` (at
// the address that `reach` makes of its loopback URL).
void expect_site_frame_lists(WindowProbe& probe, const test_http::Server& site, const std::string& frame_url,
                             test_http::Server& media, const std::function<std::string(std::string)>& reach,
                             const RunningAgent& agent) {
  // On top of the page, where a screenshot shows it.
  ASSERT_TRUE(probe.evaluate("const frame = document.createElement('iframe'); frame.src = '" + frame_url +
                             "'; frame.style.cssText = 'position: fixed; top: 0; left: 0; width: 640px; "
                             "height: 240px; z-index: 100000; background: white; border: 2px solid red';"
                             " document.body.append(frame); return true;"));
  const auto listed = wait_request(site, "what=listed");
  ASSERT_TRUE(listed) << "the site's frame did not report\n" << agent.err();
  EXPECT_EQ(listed->body, "0");
  const auto contents = wait_request(site, "what=contents");
  ASSERT_TRUE(contents) << "the site's frame did not list the contents\n" << agent.err();
  EXPECT_EQ(contents->body, "0");
  const auto queue_download = [&](const std::string& name) {
    media.route(name, test_http::Reply::bytes(std::string(4096, 's')).header("Content-Type", "video/mp4"));
    return probe.evaluate(
        "return (await fetch('/download', { method: 'POST', headers: { 'Content-Type': "
        "'application/json' }, body: JSON.stringify({ url: '" +
        reach(media.url(name)) + "' }) })).status;");
  };
  // The frame's channel opens on its own time: downloads are queued until one of them is heard.
  bool heard = false;
  for (int i = 0; i < 30 && !heard; ++i) {
    ASSERT_TRUE(queue_download("/site-" + std::to_string(i) + ".mp4"));
    for (int wait = 0; wait < 30 && !heard; ++wait) {
      heard = request_of(site, "what=event").has_value();
      std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_TRUE(heard) << "no download event reached the site's frame\n" << agent.err();
  const auto event = json::parse(request_of(site, "what=event")->body);
  ASSERT_TRUE(event && event->is_object());
  EXPECT_EQ((*event)["type"].get<std::string>(), "download");
  // With the channel open, an added download is fetched into the list before the listener hears
  // of it.
  ASSERT_TRUE(queue_download("/site-added.mp4"));
  const auto added_listed = wait_request(site, "what=added-listed");
  ASSERT_TRUE(added_listed) << "the frame heard of no added download\n" << agent.err();
  EXPECT_GE(std::atoi(added_listed->body.c_str()), 1)
      << "the list after the addition: " << added_listed->body;
}

// The system's store of trusted certificates, which the web engine reads.
constexpr const char* kSystemStore = "/etc/ssl/certs/ca-certificates.crt";

bool mounts_privately() {
  return std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The first of the build's site origins.
std::string build_site_origin() {
  const std::string_view sites = build_settings::kServiceSiteOrigins;
  return std::string(sites.substr(0, sites.find(',')));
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
  const auto own = wait_for_main_ui(probe, "location.origin");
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
  ASSERT_TRUE(wait_for_main_ui(probe)) << "the main UI did not load\n" << agent.err();

  expect_site_frame_lists(
      probe, site, site.url("/frame.html"), media, [](std::string url) { return url; }, agent);
  stop(agent);
}

// The build's own site origin, as users meet it: an https page in a frame of the agent's window,
// on a machine that resolves the site and the local TLS host and trusts their certificates. The
// test gives the agent such a machine: a mount namespace of its own, whose hosts file names both
// at 127.0.0.1 and whose store of certificates holds the test's CAs.
TEST(HttpsSiteFrameWindow, ReadsItsListsAndEventsFromTheLocalTlsHost) {
  if (!window_test_runs()) GTEST_SKIP() << "needs a display, a session bus and the built pages (./dev test)";
  if (!mounts_privately() || !std::filesystem::exists(kSystemStore))
    GTEST_SKIP() << "needs a mount namespace of its own (root) and the system's certificates at "
                 << kSystemStore;
  // The downloads come from another host, which every build may fetch from.
  auto remote = test_support::RemoteHost::make();
  if (!remote) GTEST_SKIP() << remote.error();
  const std::string site_origin = build_site_origin();
  const auto site_url = url::Url::parse(site_origin);
  ASSERT_TRUE(site_url && site_url->scheme() == "https") << "the build's site origin: " << site_origin;
  const std::string site_host(site_url->hostname());

  const auto site_ca = test_http::TestCa::create();
  test_http::Server site(site_ca.issue({site_host}, {}), site_url->port_number().value_or(443));
  site.route("/frame.html", test_http::Reply::text(200, kSiteFrame).header("Content-Type", "text/html"));
  site.route("/report", test_http::Reply::text(200, ""));
  test_http::Server media;
  fake_cert_host::TestBundle bundle;
  TempDir machine;
  write_file(machine / "hosts",
             read_file("/etc/hosts") + "\n127.0.0.1 " + site_host + " " + bundle.tls_host() + "\n");
  write_file(machine / "store",
             read_file(kSystemStore) + "\n" + read_file(bundle.ca_file()) + "\n" + site_ca.ca_cert_pem());

  test_http::Server probe_server;
  WindowProbe probe(probe_server, [](const std::string& why) { ADD_FAILURE() << why; });
  auto env = window_env("com.example.httpssiteframe.p" + std::to_string(::getpid()), probe.script());
  env.push_back(bundle.env());
  // The harness itself, in the namespace (unshare and the shell hand it their process).
  RunningAgent agent("/usr/bin/unshare", env,
                     {"--mount", "--propagation", "private", "/bin/sh", "-c",
                      std::string("mount --bind \"$1\" /etc/hosts && mount --bind \"$2\" ") + kSystemStore +
                          " && exec \"$0\"",
                      WINDOW_HARNESS, (machine / "hosts").string(), (machine / "store").string()});
  ASSERT_TRUE(agent.spawned());
  ASSERT_TRUE(wait_for_main_ui(probe)) << "the main UI did not load\n" << agent.err();
  // The frame comes once the agent serves its TLS host.
  const auto host = wait_for_tls_host(probe);
  ASSERT_TRUE(host) << "the agent serves no HTTPS with the test bundle\n" << agent.err();

  expect_site_frame_lists(
      probe, site, site_origin + "/frame.html", media,
      [&](const std::string& url) { return (*remote)->reach(url); }, agent);
  test_support::screenshot(std::filesystem::path(BUILD_UI_DIR) / "screenshots", "window-https-site-frame",
                           "1200x900");
  stop(agent);
}

}  // namespace
