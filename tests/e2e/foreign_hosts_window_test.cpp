// The agent's window against a site it does not trust, played by a server of the test on another
// port: whatever the agent's pages and the site's frame do (images, redirects, a link click, a
// location change, a streaming link of the custom mode, the frame relay, the frame's WebSocket and
// worker), the site never sees the window's per-run token, neither in a request nor in what its
// frame or its worker reads, the relay answers the frame nothing, and a page of the site that the
// window is sent to goes to the default browser (a stand-in of the test's that writes down what it
// gets) while the window stays on its page and the site is never asked for it.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"
#include "deep_links_testing/signed_link.hpp"
#include "recorded_requests.hpp"
#include "test_http/server.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "url/url.hpp"
#include "window_probe.hpp"

namespace {

using namespace std::chrono_literals;

// What the window's user agent adds for the agent's own servers.
constexpr const char* kMark = "Tessaro/";

// The site's frame: what it reads of the user agent (also through an empty frame of its own), and
// what the top window answers to the relay messages of the player bridge, all reported home.
constexpr const char* kFrame = R"html(<!doctype html><title>site</title><script>
const report = (what, value) => fetch('/report?what=' + what, { method: 'POST', body: String(value) });
report('agent', navigator.userAgent);
report('version', navigator.appVersion);
const blank = document.createElement('iframe');
document.documentElement.append(blank);
report('blank-agent', blank.contentWindow.navigator.userAgent);
report('handed-origins', JSON.stringify(window.__AGENT_SHELL__?.trustedOrigins ?? null));
new WebSocket('ws://' + location.host + '/socket?via=websocket');
new Worker('/worker.js');
const own = new WebSocket(new URLSearchParams(location.search).get('own') + '/ws/event');
own.onopen = () => report('own-socket', 'open');
own.onerror = () => report('own-socket', 'refused');
const answers = [];
addEventListener('message', (event) => { if (event.data?.type === 'invoke-return') answers.push(event.data); });
top.postMessage({ type: 'invoke', name: 'get_localhost_url', args: {}, id: 1 }, '*');
top.postMessage({ type: 'invoke', name: 'plugin:window|set_title', args: { label: 'main', value: 'site' }, id: 2 }, '*');
top.postMessage({ type: 'window.location.replace', url: location.origin + '/page.html?via=relay' }, '*');
setTimeout(() => report('relay-answers', JSON.stringify(answers)), 2000);
</script>)html";

// A worker of the site's frame reports what it reads of the user agent, with a request of its own.
constexpr const char* kWorker =
    "fetch('/report?what=worker-agent', { method: 'POST', body: navigator.userAgent });";

// The desktop's default browser for the test: a program that writes each address down.
class StandInBrowser {
 public:
  explicit StandInBrowser(const TempDir& dir) : handed_(dir / "handed.txt") {
    const auto program = dir / "browser.sh";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << handed_.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir / "share/applications");
    std::ofstream(dir / "share/applications/test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << program.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::filesystem::create_directories(dir / "config");
    std::ofstream(dir / "config/mimeapps.list") << "[Default Applications]\n"
                                                   "x-scheme-handler/http=test-browser.desktop\n"
                                                   "x-scheme-handler/https=test-browser.desktop\n";
    env_ = {"XDG_CONFIG_HOME=" + (dir / "config").string(),
            "XDG_DATA_DIRS=" + (dir / "share").string() + ":/usr/local/share:/usr/share"};
  }

  const std::vector<std::string>& env() const { return env_; }

  // Waits until the browser got an address that contains `part`.
  bool got(const std::string& part) const {
    for (const auto deadline = std::chrono::steady_clock::now() + kPageTimeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      if (read_file(handed_).find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string handed() const { return read_file(handed_); }

 private:
  std::filesystem::path handed_;
  std::vector<std::string> env_;
};

// The mark, or the window's token itself anywhere in the request.
bool carries_mark(const test_http::RecordedRequest& r, const std::string& token) {
  const auto holds = [&](const std::string& text) {
    return text.find(kMark) != std::string::npos || text.find(token) != std::string::npos;
  };
  if (holds(r.target) || holds(r.body)) return true;
  for (const auto& [name, value] : r.headers) {
    if (holds(value)) return true;
  }
  return false;
}

std::string shown(const test_http::RecordedRequest& r) {
  std::string text = r.method + " " + r.target;
  for (const auto& [name, value] : r.headers) text += "\n  " + name + ": " + value;
  return text;
}

TEST(ForeignHostsWindow, NeverSeeTheTokenAndNeverTakeTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run (the test's runner does)";
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus for the single instance";
  if (!AGENT_UI_PAGES_EMBEDDED)
    GTEST_SKIP() << "the pages were not built before configuring (./dev test builds them)";
  TempDir dir;
  StandInBrowser browser(dir);
  test_http::Server probe_server;
  WindowProbe probe(probe_server, [](const std::string& why) { ADD_FAILURE() << why; });
  test_http::Server site;
  const std::string page = site.url("/page.html");
  site.route("/pixel.png", test_http::Reply::text(200, "not a picture").header("Content-Type", "image/png"));
  site.route("/hop", test_http::Reply::redirect(302, site.url("/pixel.png?via=after-hop")));
  site.route(
      "/page.html",
      test_http::Reply::text(200, "<!doctype html><title>site</title>").header("Content-Type", "text/html"));
  site.route("/frame.html", test_http::Reply::text(200, kFrame).header("Content-Type", "text/html"));
  site.route("/report", test_http::Reply::text(200, ""));
  site.route("/worker.js", test_http::Reply::text(200, kWorker).header("Content-Type", "text/javascript"));

  const std::string app_id = "com.example.foreignhosts.p" + std::to_string(::getpid());
  auto env = window_env(app_id, probe.script());
  env.insert(env.end(), browser.env().begin(), browser.env().end());
  RunningAgent agent(WINDOW_HARNESS, env);
  ASSERT_TRUE(agent.spawned());
  const auto own = wait_for_main_ui(probe, "location.origin");
  ASSERT_TRUE(own && own->is_string()) << "the main UI did not load\n" << agent.err();
  const std::string still_home = "return location.origin === " + own->dump() + " ? 'home' : location.href;";

  // The agent's own pages still carry the token: the test would see it if it leaked. They learn
  // the trusted origins (their own among them) from the shell; the site's frame learns none.
  const auto own_agent = probe.evaluate("return navigator.userAgent;");
  ASSERT_TRUE(own_agent);
  const std::string own_ua = own_agent->get<std::string>();
  ASSERT_NE(own_ua.find(kMark), std::string::npos) << own_agent->dump();
  const std::string token = own_ua.substr(own_ua.find(kMark) + std::string_view(kMark).size());
  // Their fetches show it to their server; their WebSocket, which the web view sends with its own
  // user agent, only as the page offers it.
  EXPECT_EQ(probe.evaluate("return (await fetch('/download')).status;").value_or(json::Value()).dump(),
            "200");
  EXPECT_EQ(
      probe
          .evaluate("const open = (protocols) => new Promise((done) => {\n"
                    "  const socket = new WebSocket('ws://' + location.host + '/ws/event', protocols);\n"
                    "  socket.onopen = () => { done('open'); socket.close(); };\n"
                    "  socket.onerror = () => done('refused');\n"
                    "});\n"
                    "const token = / Tessaro\\/([0-9a-f-]+)/.exec(navigator.userAgent)[1];\n"
                    "return [await open([]), await open(['tessaro.' + token])];")
          .value_or(json::Value())
          .dump(),
      R"(["refused","open"])");
  const auto handed =
      probe.evaluate("return window.__AGENT_SHELL__.trustedOrigins.includes(location.origin);");
  EXPECT_EQ(handed.value_or(json::Value()).dump(), "true");

  // Pictures of the site in the agent's page, one of them through a redirect.
  ASSERT_TRUE(
      probe.evaluate("for (const path of ['/pixel.png?via=image', '/hop?via=redirect']) {\n"
                     "  const img = new Image(); img.src = '" +
                     site.origin() + "' + path; document.body.append(img);\n}\nreturn true;"));
  EXPECT_TRUE(wait_request(site, "via=image")) << "the picture was not fetched";
  EXPECT_TRUE(wait_request(site, "via=after-hop")) << "the redirect was not followed";

  // A frame of the site reads the user agent and tries the relay.
  ASSERT_TRUE(probe.evaluate("const frame = document.createElement('iframe'); frame.src = '" +
                             site.url("/frame.html") +
                             "?own=' + encodeURIComponent(location.origin.replace(/^http/, 'ws'));\n"
                             "document.body.append(frame); return true;"));
  const auto relayed = wait_request(site, "what=relay-answers");
  ASSERT_TRUE(relayed) << "the site's frame did not report\n" << agent.err();
  EXPECT_EQ(relayed->body, "[]") << "the top window answered a frame of another origin";
  const auto site_handed = request_of(site, "what=handed-origins");
  ASSERT_TRUE(site_handed);
  EXPECT_EQ(site_handed->body, "[]");
  EXPECT_TRUE(wait_request(site, "via=websocket")) << "the frame's WebSocket did not reach the site";
  ASSERT_TRUE(wait_request(site, "what=worker-agent")) << "the frame's worker did not report";
  const auto own_socket = wait_request(site, "what=own-socket");
  ASSERT_TRUE(own_socket) << "the frame's WebSocket to the agent did not report";
  EXPECT_EQ(own_socket->body, "refused") << "the agent's event channel took a frame of another site";
  for (const std::string what : {"agent", "version", "blank-agent", "worker-agent"}) {
    const auto read = request_of(site, "what=" + what);
    ASSERT_TRUE(read) << what;
    EXPECT_FALSE(carries_mark(*read, token)) << what << ": " << read->body;
    EXPECT_FALSE(read->body.empty()) << what;
  }

  // A link click and a location change to the site: the browser gets them, the window stays.
  // Each navigation starts a second after the probe's answer has left: a navigation stops the
  // page's requests still in flight, the answer among them.
  ASSERT_TRUE(probe.evaluate("const a = document.createElement('a'); a.href = '" + page +
                             "?via=click'; document.body.append(a); setTimeout(() => a.click(), 1000); "
                             "return true;"));
  EXPECT_TRUE(browser.got("via=click")) << browser.handed() << agent.err();
  EXPECT_EQ(probe.wait_for(still_home).value_or(json::Value()).dump(), "\"home\"");
  ASSERT_TRUE(probe.evaluate("setTimeout(() => { location.href = '" + page +
                             "?via=location'; }, 1000); return true;"));
  EXPECT_TRUE(browser.got("via=location")) << browser.handed() << agent.err();
  EXPECT_EQ(probe.wait_for(still_home).value_or(json::Value()).dump(), "\"home\"");

  // A streaming link of the custom mode (any site can sign one) hands the page over the same way.
  const std::string link = deep_links_testing::signed_link(
      "x-vantelo-agent-alt://" + std::string(build_settings::kAppLinkHost) + "/streaming?" +
      url::form_urlencoded_serialize({{"url", page + "?via=custom"}, {"mode", "custom"}}));
  RunningAgent second(WINDOW_HARNESS, env, {link});
  ASSERT_TRUE(second.spawned());
  ASSERT_TRUE(second.wait_exit().has_value()) << "the second start kept running";
  EXPECT_TRUE(browser.got("via=custom")) << browser.handed() << agent.err();
  EXPECT_EQ(probe.wait_for(still_home).value_or(json::Value()).dump(), "\"home\"");

  for (const auto& r : site.requests()) EXPECT_FALSE(carries_mark(r, token)) << shown(r);
  for (const std::string via : {"via=click", "via=location", "via=custom"})
    EXPECT_FALSE(request_of(site, via)) << "the refused page was asked for: " << via;
  EXPECT_FALSE(request_of(site, "via=relay")) << "the frame moved the window";
  EXPECT_EQ(browser.handed().find("via=relay"), std::string::npos) << "the frame moved the window";

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  const auto status = agent.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running after the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << agent.err();
}

}  // namespace
