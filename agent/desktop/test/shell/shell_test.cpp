// The desktop shell as a person and its pages meet it: one instance, the hidden main window on
// the local server with the marked user agent, the page commands from a real page, and the exit.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "deep_links_testing/signed_link.hpp"
#include "fake_service/fake_service.hpp"
#include "fake_update_host/fake_update_host.hpp"
#include "i18n/main_page.hpp"
#include "i18n/ui_locale.hpp"
#include "json/value.hpp"
#include "notification_server.hpp"
#include "test_http/server.hpp"
#include "test_http/test_ca.hpp"
#include "test_support/display.hpp"
#include "test_support/read_file.hpp"
#include "test_support/temp_dir.hpp"
#include "webview/grant.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using test_support::read_file;

// Generous: sanitizer builds start the web engine slowly. Only a failure waits this long.
constexpr auto kPageTimeout = 90s;

// The page calls commands through the page API and posts what it got back to the test.
constexpr const char* kIndexPage =
    R"html(<!doctype html><html><head><title>Agent test page</title></head><body>
<script>
window.requestNavigate = (location) => fetch('/navigated', { method: 'POST', body: JSON.stringify(location) });
(async () => {
  const api = window.__AGENT_SHELL__;
  const stream = 'http://localhost:1/stream/a.mp4?playback-session=s1&fallback=1#t=0';
  const calls = [
    ['get_app_env', {}],
    ['Get_app_env', {}],
    ['get_localhost_url', {}],
    ['add_session_log', { streamUrl: stream }],
    ['notify_playback_finish', { streamUrl: stream, reason: 'ended' }],
    ['update_current_position', { streamUrl: 'no scheme', secs: -1 }],
    ['update_current_position', { streamUrl: stream, secs: 1.2345 }],
    ['open_video_stream', { url: 'https://media.example/a.mp4' }],
    ['get_subtitles', { streamUrl: stream }],
    ['close_sessions', {}],
    ['plugin:window|is_visible', {}],
    ['plugin:window-state|save_window_state', {}],
  ];
  const answers = [];
  for (const [cmd, args] of calls) {
    try { answers.push({ cmd, ok: true, value: await api.invoke(cmd, args) }); }
    catch (e) { answers.push({ cmd, ok: false, value: e }); }
  }
  const frame = await new Promise((resolve) => {
    window.addEventListener('message', (event) => resolve(event.data));
    const iframe = document.createElement('iframe');
    iframe.src = FOREIGN_ORIGIN + '/frame.html';
    document.body.appendChild(iframe);
  });
  let scheme;
  try {
    const r = await fetch('secure-vod://localhost/stream/clip.txt?playback-session=s1');
    scheme = { status: r.status, range: r.headers.get('content-range'), body: await r.text() };
  } catch (e) { scheme = { error: String(e) }; }
  await fetch('/answers', { method: 'POST', body: JSON.stringify({ answers, frame, scheme,
      title: document.title, ua: navigator.userAgent, bridge: typeof window.__TEST_BRIDGE__ }) });
  if (!CLOSE) {
    // New windows open web pages only, and only those.
    const refused = window.open('file:///etc/passwd') === null && window.open('javascript:1') === null;
    window.open(location.origin + '/popup.html?x=1', '_blank', 'width=420,height=310');
    await fetch('/refused', { method: 'POST', body: JSON.stringify({ refused }) });
    return;
  }
  api.window.getCurrent().close();
  await new Promise((resolve) => setTimeout(resolve, 200));
  const visible = await api.invoke('plugin:window|is_visible', {});
  await fetch('/after-close', { method: 'POST', body: JSON.stringify({ visible }) });
})();
</script></body></html>)html";

// Stands in for the main UI: takes navigation requests, and reads a command route it was sent to
// as the same request.
constexpr const char* kNavigationPage = R"html(<!doctype html><title>Main UI</title><script>
const report = (location) => fetch('/navigated', { method: 'POST', body: JSON.stringify({
    pathname: location.pathname, search: location.search, hash: String(location.hash) }) });
window.requestNavigate = report;
if (window.location.pathname.startsWith('/command/')) {
  report({ pathname: window.location.pathname, search: window.location.search, hash: undefined });
}
fetch('/ready', { method: 'POST', body: window.location.pathname });
</script>)html";

// Served from another origin (127.0.0.1 instead of localhost) inside the agent's page.
constexpr const char* kFramePage = R"html(<!doctype html><script>
(async () => {
  const answers = [];
  for (const cmd of ['get_app_env', 'plugin:window|close']) {
    try { answers.push({ cmd, ok: true, value: await window.__AGENT_SHELL__.invoke(cmd, {}) }); }
    catch (e) { answers.push({ cmd, ok: false, value: e }); }
  }
  parent.postMessage(answers, '*');
})();
</script>)html";

// Opened by the agent's page in a window of its own.
constexpr const char* kPopupPage = R"html(<!doctype html><title>Popup page</title><script>
(async () => {
  let env;
  try { env = await window.__AGENT_SHELL__.invoke('get_app_env', {}); } catch (e) { env = e; }
  await fetch('/popup', { method: 'POST', body: JSON.stringify({ ua: navigator.userAgent,
      env }) });
})();
</script>)html";

// Plays a stream address of the secure-vod scheme and posts how far it got.
constexpr const char* kVideoPage = R"html(<!doctype html><title>Video</title><body><script>
(async () => {
  const video = document.createElement('video');
  video.muted = true;
  video.src = 'secure-vod://localhost/stream/clip.webm?playback-session=s1';
  document.body.appendChild(video);
  const result = {};
  try { await video.play(); } catch (e) { result.playError = String(e); }
  const start = Date.now();
  while (video.currentTime < 1 && !video.error && Date.now() - start < 60000) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  Object.assign(result, { currentTime: video.currentTime, src: video.currentSrc,
      error: video.error ? video.error.code : null });
  await fetch('/video-result', { method: 'POST', body: JSON.stringify(result) });
})();
</script></body>)html";

// Holds the player page in a frame, shows the window, and takes the frame away (the page
// closes) once the test asks for it at /close-player.
constexpr const char* kPlayerHost = R"html(<!doctype html><title>Player host</title>
<style>html, body { margin: 0; height: 100%; } iframe { border: 0; width: 100%; height: 100%; }</style>
<body><script>
(async () => {
  await window.__AGENT_SHELL__.window.getCurrent().show();
  const frame = document.createElement('iframe');
  frame.src = PLAYER;
  document.body.appendChild(frame);
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 200));
    const asked = await (await fetch('/close-player')).text();
    if (asked === 'yes') break;
  }
  frame.remove();
  await fetch('/player-closed', { method: 'POST', body: '' });
})();
</script></body>)html";

// What the player-bridge script leaves in a document, read by the document's first script.
constexpr const char* kBridgeProbe = R"js(({
  agent: typeof window.__TessaroAgent__, ns: typeof (window.TessaroNS && window.TessaroNS.Agent),
  toast: typeof (window.vantelo && window.vantelo.showToast), shell: typeof window.__AGENT_SHELL__,
  label: window.__AGENT_SHELL__ && window.__AGENT_SHELL__.currentWindow.label })
)js";

// The agent's page with a frame of another origin.
constexpr const char* kBridgePage = R"html(<!doctype html><html><head><title>Bridge</title><script>
const early = PROBE;
</script></head><body><script>
(async () => {
  const frame = await new Promise((resolve) => {
    window.addEventListener('message', (event) => resolve(event.data), { once: true });
    const iframe = document.createElement('iframe');
    iframe.src = FOREIGN_ORIGIN + '/bridge-frame.html';
    document.body.appendChild(iframe);
  });
  await fetch('/bridge', { method: 'POST', body: JSON.stringify({ page: early, frame }) });
})();
</script></body></html>)html";

constexpr const char* kBridgeFrame = R"html(<!doctype html><script>
parent.postMessage(PROBE, '*');
</script>)html";

std::string with_probe(std::string page) {
  for (auto at = page.find("PROBE"); at != std::string::npos; at = page.find("PROBE"))
    page.replace(at, 5, kBridgeProbe);
  return page;
}

// Starts the downloads the test hands out at /step/1, /step/2, ... one after another; the page's
// toasts go to /toast.
constexpr const char* kDownloadPage = R"html(<!doctype html><title>Downloads</title><body><script>
window.vantelo = { showToast: (text, ms) => fetch('/toast', { method: 'POST', body: JSON.stringify({ text, ms }) }) };
(async () => {
  for (let n = 1; ; ++n) {
    let target = '';
    while (!target) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      const answer = await fetch('/step/' + n);
      if (answer.ok) target = await answer.text();
    }
    const link = document.createElement('a');
    link.href = target;
    link.download = '';
    document.body.appendChild(link);
    link.click();
  }
})();
</script></body>)html";

// The page API's dialogs, each answered by the test, and the agent's own alert.
constexpr const char* kDialogPage = R"html(<!doctype html><title>Dialogs</title><body><script>
(async () => {
  const api = window.__AGENT_SHELL__;
  const answers = [];
  const calls = [
    () => api.dialog.confirm('Remove the selected videos?', 'Remove'),
    () => api.dialog.confirm('Remove them all?'),
    () => api.dialog.message('Saved.', 'Library'),
    () => api.invoke('alert_dialog', { message: 'Playback ended.' }),
    () => api.invoke('plugin:dialog|open', {}),
  ];
  for (const call of calls) {
    try { answers.push({ ok: true, value: await call() }); } catch (e) { answers.push({ ok: false, value: e }); }
  }
  await fetch('/dialogs', { method: 'POST', body: JSON.stringify(answers) });
})();
</script></body>)html";

// The page API's notifications.
constexpr const char* kNotificationPage = R"html(<!doctype html><title>Notifications</title><body><script>
(async () => {
  const api = window.__AGENT_SHELL__.notification;
  const answers = {};
  try {
    answers.granted = await api.isPermissionGranted();
    await api.sendNotification({ title: 'Download finished', body: 'movie.mp4' });
    await api.sendNotification('Update ready');
    answers.active = await api.active();
    // The desktop drops a withdrawal that comes before the notification server has answered the
    // showing; a person removes a notification after seeing it.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await api.removeActive([1]);
    answers.after = await api.active();
    try { await api.sendNotification({ body: 'no title' }); } catch (e) { answers.refused = e; }
  } catch (e) { answers.error = String(e); }
  await fetch('/notifications', { method: 'POST', body: JSON.stringify(answers) });
})();
</script></body>)html";

// Shows the main window, then opens windows of the agent's own pages: one of a named size, one
// of a named position only, one of neither, and one by a link aimed at a new window.
constexpr const char* kOpenWindowsPage = R"html(<!doctype html><title>Opens windows</title><script>
(async () => {
  await window.__AGENT_SHELL__.window.getCurrent().show();
  window.open(location.origin + '/sized.html', '_blank', 'width=420,height=310');
  window.open(location.origin + '/plain.html');
  window.open(location.origin + '/placed.html', '_blank', 'left=30,top=40');
  const link = document.createElement('a');
  link.href = location.origin + '/linked.html';
  link.target = '_blank';
  document.body.appendChild(link);
  link.click();
})();
</script>)html";

// A window's page that posts its title and inner size once it has one.
constexpr const char* kSizeReportPage = R"html(<!doctype html><title>TITLE</title>
<body style="margin: 0; border: 4px solid #0077ff; height: calc(100vh - 8px); font: 24px sans-serif">TITLE</body><script>
addEventListener('load', async () => {
  while (!innerWidth) await new Promise((resolve) => setTimeout(resolve, 50));
  await new Promise((resolve) => setTimeout(resolve, 300));
  await fetch('/window-size', { method: 'POST', body: JSON.stringify({ title: document.title,
      width: innerWidth, height: innerHeight }) });
});
</script>)html";

// Shows the main window and posts that it did.
constexpr const char* kShowPage = R"html(<!doctype html><title>Shown</title><body>Shown<script>
(async () => {
  await window.__AGENT_SHELL__.window.getCurrent().show();
  await fetch('/shown', { method: 'POST', body: navigator.userAgent });
})();
</script></body>)html";

// Shows the main window with one of the agent's message dialogs over it.
constexpr const char* kAlertPage = R"html(<!doctype html><title>Alert</title><script>
(async () => {
  await window.__AGENT_SHELL__.window.getCurrent().show();
  await window.__AGENT_SHELL__.invoke('alert_dialog', { message: 'Playback ended.' });
})();
</script>)html";

// Asks the shell to start the agent again, when the test says so.
constexpr const char* kRestartPage = R"html(<!doctype html><title>Restart</title><script>
(async () => {
  const asked = await (await fetch('/restart', { method: 'POST', body: '' })).text();
  if (asked === 'yes') await window.__AGENT_SHELL__.process.restart();
})();
</script>)html";

// Tries the ways a page's script has to send the window, or a window of its own, to a page of
// another site; then opens a window of the agent's own, and says where it is.
constexpr const char* kLeavingPage = R"html(<!doctype html><title>Main UI</title><body><script>
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const link = (href, target) => {
  const a = document.createElement('a');
  a.href = href;
  if (target) a.target = target;
  document.body.appendChild(a);
  return a;
};
(async () => {
  const opened = window.open(FOREIGN + '/foreign.html?by=open', '_blank', 'width=300,height=200');
  link(FOREIGN + '/foreign.html?by=blank', '_blank').click();
  await wait(300);
  location.href = 'mailto:someone@a.example';
  await wait(300);
  location.href = FOREIGN + '/foreign.html?by=location';
  await wait(2000);
  window.open('/popup.html', '_blank', 'width=420,height=310');
  await fetch('/still-here', { method: 'POST', body: JSON.stringify({ href: location.href,
      refused: opened === null }) });
})();
</script></body>)html";

// A page of another site: says so to its server whenever it runs.
constexpr const char* kForeignPage = R"html(<!doctype html><title>Foreign</title><script>
fetch('/foreign-ran', { method: 'POST', body: location.href });
</script>)html";

// The agent's page with a frame of another local program (another port of localhost), which calls
// every command the grant knows and hands its answers to the page.
constexpr const char* kOtherPortHost = R"html(<!doctype html><title>Host</title><body><script>
window.addEventListener('message', (event) =>
    fetch('/other-port', { method: 'POST', body: JSON.stringify(event.data) }), { once: true });
const frame = document.createElement('iframe');
frame.src = OTHER + '/other.html';
document.body.appendChild(frame);
</script></body>)html";

constexpr const char* kOtherPortPage = R"html(<!doctype html><script>
(async () => {
  const answers = [];
  for (const cmd of KEYS) {
    try { answers.push({ cmd, ok: true, value: await window.__AGENT_SHELL__.invoke(cmd, {}) }); }
    catch (e) { answers.push({ cmd, ok: false, value: e }); }
  }
  parent.postMessage(answers, '*');
})();
</script>)html";

std::string replaced(std::string text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

// A reply with its media type in place of the factory's own.
test_http::Reply typed(test_http::Reply reply, const std::string& type) {
  for (auto& [name, value] : reply.headers) {
    if (name == "Content-Type") value = type;
  }
  return reply;
}

std::string media_type(const std::filesystem::path& file) {
  static const std::vector<std::pair<std::string, std::string>> kTypes = {
      {".html", "text/html"},    {".js", "text/javascript"},    {".css", "text/css"},   {".png", "image/png"},
      {".svg", "image/svg+xml"}, {".json", "application/json"}, {".webm", "video/webm"}};
  for (const auto& [extension, type] : kTypes) {
    if (file.extension() == extension) return type;
  }
  return "application/octet-stream";
}

// A picture of the whole virtual screen under build/ui/screenshots, for a person to look at.
void screenshot(const std::string& name) {
  EXPECT_TRUE(test_support::screenshot(std::filesystem::path(BUILD_UI_DIR) / "screenshots", name)) << name;
}

// The Korean locale of the C library: the system's, or one made at test time under `dir`
// (then LOCPATH names it). nullopt when neither can be had.
std::optional<std::vector<std::string>> korean_locale_env(const std::filesystem::path& dir) {
  const std::vector<std::string> lang = {"LANG=ko_KR.UTF-8", "LANGUAGE=", "LC_ALL=", "LC_MESSAGES="};
  if (std::system("locale -a 2>/dev/null | grep -qix 'ko_KR.utf8'") == 0) return lang;
  const auto made = dir / "locales";
  std::filesystem::create_directories(made);
  const std::string command =
      "localedef -i ko_KR -f UTF-8 '" + (made / "ko_KR.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto env = lang;
  env.push_back("LOCPATH=" + made.string());
  return env;
}

// The file types the test desktop opens with its opener: a document, and programs.
constexpr const char* kOpenedTypes = "text/plain;application/x-shellscript;application/x-desktop;";

// The user's desktop folders of a harness under `dir`: user-dirs.dirs names dir/Downloads (a
// decoy $XDG_DOWNLOAD_DIR says otherwise), the default browser for http, https, mailto and
// tel is a script that writes each address it gets as a line of dir/browser.txt (and its umask
// as one of dir/browser-umask.txt), and the default
// application of the kOpenedTypes one that writes each file it gets as a line of dir/opened.txt.
std::vector<std::string> desktop_env(const std::filesystem::path& dir) {
  const auto config = dir / "config";
  const auto applications = dir / "xdg-data" / "applications";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(applications);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (dir / "Downloads").string() << "\"\n";
  const auto browser = dir / "browser.sh";
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "browser.txt").string()
                         << "'\numask >> '" << (dir / "browser-umask.txt").string() << "'\n";
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  const std::string types =
      "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;";
  std::ofstream(applications / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\nExec=\"" << browser.string()
      << "\" %u\nMimeType=" << types << "\n";
  const auto opener = dir / "opener.sh";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "opened.txt").string() << "'\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  std::ofstream(applications / "test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\nExec=\"" << opener.string()
      << "\" %f\nMimeType=" << kOpenedTypes << "\n";
  std::ofstream mimeapps(config / "mimeapps.list");
  mimeapps << "[Default Applications]\n";
  for (const char* scheme : {"http", "https", "mailto", "tel"})
    mimeapps << "x-scheme-handler/" << scheme << "=test-browser.desktop\n";
  for (std::string_view types = kOpenedTypes; !types.empty();) {
    const auto end = types.find(';');
    mimeapps << types.substr(0, end) << "=test-opener.desktop\n";
    types.remove_prefix(end + 1);
  }
  return {"XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + (dir / "xdg-data").string(),
          "XDG_DOWNLOAD_DIR=" + (dir / "not-downloads").string()};
}

class Harness {
 public:
  Harness(const TempDir& dir, std::uint16_t port, std::vector<std::string> arguments = {},
          std::vector<std::string> env = {}, const std::string& program = SHELL_HARNESS) {
    std::vector<std::string> env_strings = std::move(env);
    env_strings.insert(
        env_strings.end(),
        {
            "SHELL_TEST_PORT=" + std::to_string(port),
            "SHELL_TEST_EVENTS=" + (dir.path() / "events.txt").string(),
            "SHELL_TEST_APP_ID=com.example.shelltest.p" + std::to_string(::getpid()),
            "SHELL_TEST_DATA=" + (dir.path() / "data").string(),
            "NO_AT_BRIDGE=1",
            // The system's fontconfig and JavaScriptCore keep allocations until exit; leak checks
            // stay with the suites of our own code.
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
        });
    const auto desktop = desktop_env(dir.path());
    env_strings.insert(env_strings.end(), desktop.begin(), desktop.end());
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) env_strings.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const auto out = (dir.path() / ("out-" + std::to_string(counter++) + ".txt")).string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    spawned_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    output_ = out;
  }
  ~Harness() {
    if (spawned_ && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool spawned() const { return spawned_; }
  pid_t pid() const { return pid_; }
  std::string output() const { return read_file(output_); }

  // The exit code once the process ended within `limit`.
  std::optional<int> wait_exit(std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  static inline int counter = 0;
  pid_t pid_ = -1;
  bool spawned_ = false;
  std::optional<int> status_;
  std::string output_;
};

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
      GTEST_SKIP() << "no display: run under xvfb-run (the test's runner does when it is installed)";
    }
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus for the single instance";
  }

  void serve(bool close) {
    std::string page = kIndexPage;
    page.replace(page.find("FOREIGN_ORIGIN"), 14, "'" + server.origin() + "'");
    page.replace(page.find("CLOSE"), 5, close ? "true" : "false");
    server.route("/index.html", test_http::Reply::text(200, page).header("content-type", "text/html"));
    server.route("/frame.html", test_http::Reply::text(200, kFramePage).header("content-type", "text/html"));
    server.route("/answers", test_http::Reply::text(200, ""));
    server.route("/after-close", test_http::Reply::text(200, ""));
    server.route("/popup.html", test_http::Reply::text(200, kPopupPage).header("content-type", "text/html"));
    server.route("/popup", test_http::Reply::text(200, ""));
    server.route("/refused", test_http::Reply::text(200, ""));
    server.route("/navigated", test_http::Reply::text(200, ""));
  }

  // The navigations the page took, in order: what it was asked through its navigation function,
  // or the command route it was sent to when it had none yet.
  std::vector<std::string> navigations() {
    std::vector<std::string> seen;
    for (const auto& r : server.requests()) {
      if (r.path == "/navigated") seen.push_back(r.body);
    }
    return seen;
  }

  bool wait_navigations(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPageTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (navigations().size() >= count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::optional<test_http::RecordedRequest> wait_for(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kPageTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& r : server.requests()) {
        if (r.path == path) return r;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  bool wait_for_count(const std::string& path, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPageTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::size_t seen = 0;
      for (const auto& r : server.requests()) seen += r.path == path;
      if (seen >= count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::vector<std::string> events() {
    std::vector<std::string> lines;
    std::istringstream text(read_file(dir / "events.txt"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  bool has_event(const std::string& prefix) {
    for (const auto& e : events()) {
      if (e.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  bool wait_event(const std::string& prefix, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (has_event(prefix)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The updater's page as the program carries it, pressing OK once loaded and posting the failure
  // it shows, if any; the harness's own copy as the program an update replaces.
  std::string start_updater_test() {
    std::string page = read_file(UPDATER_PAGE);
    page.insert(page.rfind("</body>"), R"html(<script>
addEventListener('load', () => {
  document.querySelector('form').requestSubmit(document.getElementById('confirm'));
  const watch = setInterval(() => {
    const failure = document.getElementById('failure');
    if (!failure) return;
    clearInterval(watch);
    fetch('/updater-failure', { method: 'POST', body: failure.textContent });
  }, 100);
});
</script>)html");
    server.route("/index.html", typed(test_http::Reply::text(200, kNavigationPage), "text/html"));
    server.route("/ready", test_http::Reply::text(200, ""));
    server.route("/updater/index.html", typed(test_http::Reply::text(200, page), "text/html"));
    server.route("/updater-failure", test_http::Reply::text(200, ""));
    const auto program = dir.path() / "bin" / "Vantelo";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(SHELL_HARNESS, program);
    return program.string();
  }

  std::vector<std::string> update_env(const fake_update_host::FakeUpdateHost& host,
                                      const test_http::TestCa& ca) {
    return {"SHELL_TEST_UPDATE_HOST=" + host.host(), "SHELL_TEST_UPDATE_KEY=" + host.key().public_key_file(),
            "SHELL_TEST_UPDATE_CA=" + ca.ca_file().string()};
  }

  // One answer to the next message dialog ("yes", "no" or "ok").
  void answer_dialog(const std::string& answer) {
    std::ofstream(dir / "answers.txt", std::ios::app) << answer << "\n";
  }
  std::vector<std::string> dialogs() {
    std::vector<std::string> shown;
    for (const auto& e : events()) {
      if (e.rfind("dialog ", 0) == 0) shown.push_back(e);
    }
    return shown;
  }
  // Waits until `count` dialogs have shown.
  bool wait_dialogs(std::size_t count, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (dialogs().size() >= count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::vector<std::string> answers_env() { return {"SHELL_TEST_ANSWERS=" + (dir / "answers.txt").string()}; }

  // A download route: its body under the name the Content-Disposition header gives.
  void serve_download(const std::string& path, const std::string& body, const std::string& disposition) {
    server.route(path, typed(test_http::Reply::text(200, body), "application/octet-stream")
                           .header("Content-Disposition", disposition));
  }
  // The page's next download.
  void start_download(int step, const std::string& path) {
    server.route("/step/" + std::to_string(step), test_http::Reply::text(200, path));
  }
  std::vector<std::string> toasts() {
    std::vector<std::string> texts;
    for (const auto& r : server.requests()) {
      if (r.path == "/toast") texts.push_back(r.body);
    }
    return texts;
  }
  std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      files[entry.path().filename().string()] = read_file(entry.path());
    }
    return files;
  }

  // The addresses the default browser got, one line each, once there are `count` of them.
  std::vector<std::string> browser_got(std::size_t count, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < deadline) {
      lines.clear();
      std::istringstream text(read_file(dir / "browser.txt"));
      for (std::string line; std::getline(text, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(50ms);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // `page` as the index, the test clip as its /stream/clip.webm, and the route it posts to;
  // false when ffmpeg could not make the clip.
  bool serve_with_clip(const char* page, const std::string& result_path) {
    const auto clip = test_support::make_test_clip(dir.path());
    if (clip.empty()) return false;
    server.route("/index.html", typed(test_http::Reply::text(200, page), "text/html"));
    server.route("/stream/clip.webm", typed(test_http::Reply::bytes(read_file(clip)), "video/webm"));
    server.route(result_path, test_http::Reply::text(200, ""));
    return true;
  }

  // The paths the test's server was asked for, in order, for a failure's message.
  std::string requested_paths() {
    std::string paths;
    for (const auto& r : server.requests()) paths += " " + r.path;
    return paths;
  }
  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }

  TempDir dir;
  test_http::Server server;
};

TEST_F(Shell, MainWindowAnswersTheAgentsPageAndClosesInOrder) {
  serve(true);
  Harness agent(dir, server.port());
  ASSERT_TRUE(agent.spawned());
  auto answers = wait_for("/answers");
  ASSERT_TRUE(answers) << agent.output();

  // The window was made hidden, titled, at its size and minimum; the page's title then followed.
  EXPECT_TRUE(has_event("window title=Vantelo visible=0 size=1200x900 min=800x400"))
      << read_file(dir / "events.txt");
  // Windows without an icon of their own show the play triangle on a transparent ground.
  EXPECT_TRUE(has_event("default-icon 16x16 corner-alpha=0 middle-alpha=255"))
      << read_file(dir / "events.txt");

  // The marked user agent was in place for the very first request and is the trusted one.
  const auto first = server.requests().front();
  EXPECT_EQ(first.path, "/index.html");
  const std::string agent_ua = first.header("user-agent").value_or("");
  const auto marker = agent_ua.rfind(" Tessaro/");
  ASSERT_NE(marker, std::string::npos) << agent_ua;
  EXPECT_EQ(agent_ua.size() - marker - 9, 36u) << agent_ua;
  EXPECT_TRUE(has_event("trusted-ua " + agent_ua));

  auto body = json::parse(answers->body);
  ASSERT_TRUE(body) << answers->body;
  const json::Value expected = json::parse(R"j([
    {"cmd":"get_app_env","ok":true,"value":"prod"},
    {"cmd":"Get_app_env","ok":false,"value":"Command Get_app_env not found"},
    {"cmd":"get_localhost_url","ok":true,"value":"http://localhost:PORT/"},
    {"cmd":"add_session_log","ok":false,"value":"invalid args `log` for command `add_session_log`: command add_session_log missing required key log"},
    {"cmd":"notify_playback_finish","ok":false,"value":"invalid args `reason` for command `notify_playback_finish`: unknown variant `ended`, expected one of `Ended`, `Error`, `UserExited`"},
    {"cmd":"update_current_position","ok":false,"value":{"message":"relative URL without a base","type":"UrlParse(MissingScheme)"}},
    {"cmd":"update_current_position","ok":true,"value":null},
    {"cmd":"open_video_stream","ok":true,"value":"http://localhost:5225/stream/a.mp4?playback-session=s1&fallback=1#t=0"},
    {"cmd":"get_subtitles","ok":true,"value":[]},
    {"cmd":"close_sessions","ok":true,"value":null},
    {"cmd":"plugin:window|is_visible","ok":true,"value":false},
    {"cmd":"plugin:window-state|save_window_state","ok":false,"value":"plugin:window-state|save_window_state not allowed on this page"}
  ])j")
                                   .value();
  auto expected_text = expected.dump();
  expected_text.replace(expected_text.find("PORT"), 4, std::to_string(server.port()));
  EXPECT_EQ((*body)["answers"].dump(), expected_text);

  // A frame of another origin inside the agent's page gets no command, whatever it asks.
  EXPECT_EQ(
      (*body)["frame"].dump(),
      json::parse(
          R"([{"cmd":"get_app_env","ok":false,"value":"command get_app_env not allowed on this page"},)"
          R"({"cmd":"plugin:window|close","ok":false,"value":"plugin:window|close not allowed on this page"}])")
          ->dump());
  EXPECT_EQ((*body)["title"], "Agent test page");
  EXPECT_EQ((*body)["ua"], agent_ua);
  EXPECT_EQ((*body)["bridge"], "boolean");  // the main window's document-start script ran
  // The secure-vod scheme answers the page's fetch through the stream route.
  EXPECT_EQ((*body)["scheme"]["status"], 206) << (*body)["scheme"].dump();
  EXPECT_EQ((*body)["scheme"]["body"], "hello");

  // Closing hides at once; the process ends 0 after the grace period, the sessions closed.
  auto after = wait_for("/after-close");
  ASSERT_TRUE(after) << agent.output();
  EXPECT_EQ(after->body, R"({"visible":false})");
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
  const auto lines = events();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "sessions-closed");
  EXPECT_EQ(lines.back(), "exit 0");
}

TEST_F(Shell, ASecondStartHandsItsLinkToTheFirstAndEnds) {
  serve(false);
  Harness first(dir, server.port(), {}, {"SHELL_TEST_LINK_HOST=app.example"});
  ASSERT_TRUE(first.spawned());
  ASSERT_TRUE(wait_for("/answers")) << first.output();

  // An open link closes the sessions and reaches the page's navigation; it needs no signature.
  const std::string link = "x-vantelo-agent://app.example/open?url=https%3A%2F%2Fa.example%2F";
  Harness second(dir, server.port(), {link});
  EXPECT_EQ(second.wait_exit(), 0) << second.output();
  auto navigated = wait_for("/navigated");
  ASSERT_TRUE(navigated) << first.output();
  EXPECT_EQ(navigated->body, R"({"pathname":"/command/open","search":"?url=https%3A%2F%2Fa.example%2F"})");
  EXPECT_TRUE(has_event("sessions-closed"));

  // The page's new window: the shell's page API without the main window's marked user agent;
  // file: and javascript: windows were refused.
  auto popup = wait_for("/popup");
  ASSERT_TRUE(popup) << first.output();
  auto opened = json::parse(popup->body).value();
  EXPECT_EQ(opened["ua"].get<std::string>().find("Tessaro/"), std::string::npos) << popup->body;
  EXPECT_EQ(opened["env"], "prod");
  auto refused = wait_for("/refused");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body, R"({"refused":true})");
  EXPECT_TRUE(wait_event("popup title=Popup page")) << read_file(dir / "events.txt");

  Harness bare(dir, server.port());
  EXPECT_EQ(bare.wait_exit(), 0) << bare.output();
  Harness other_scheme(dir, server.port(), {"https://a.example/"});
  EXPECT_EQ(other_scheme.wait_exit(), 0) << other_scheme.output();
  // Only one instance ever ran setup, and only the one link came through.
  int windows = 0, links = 0;
  for (const auto& e : events()) windows += e.rfind("window ", 0) == 0;
  for (const auto& r : server.requests()) links += r.path == "/navigated";
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(links, 1);

  ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.wait_exit(), 0) << first.output();
  EXPECT_TRUE(has_event("sessions-closed"));
}

// Links of both schemes, at the first start and from later ones, through the link handling, the
// signature check and the service's resolution to the main UI's navigation; a refused link shows
// only its dialog.
TEST_F(Shell, DeepLinksReachTheMainUiThroughTheirResolution) {
  const auto ca = test_http::TestCa::create();
  fake_service::FakeService service(ca);
  service.serve_link("prod", "abc", {"https://media.test/b.mp4", "https://media.test/c.mp4"}, "test-api-key");
  for (const auto* path : {"/index.html", "/command/streaming", "/command/download", "/command/open"}) {
    server.route(path, typed(test_http::Reply::text(200, kNavigationPage), "text/html"));
  }
  server.route("/navigated", test_http::Reply::text(200, ""));
  server.route("/ready", test_http::Reply::text(200, ""));
  const std::vector<std::string> env = {
      "SHELL_TEST_LINK_HOST=app.link.test", "SHELL_TEST_API_HOST=" + service.host(),
      "SHELL_TEST_API_KEY=test-api-key", "SHELL_TEST_CA_FILE=" + ca.ca_file().string()};

  // At the first start the page may not take navigation requests yet: it is then sent to the route.
  const auto streaming = deep_links_testing::signed_link(
      "x-vantelo-agent://app.link.test/"
      "stream?link=abc&url=https%3A%2F%2Fmedia.test%2Fd.mp4&width=1000&height=600");
  Harness agent(dir, server.port(), {streaming}, env);
  ASSERT_TRUE(agent.spawned());
  ASSERT_TRUE(wait_navigations(1)) << agent.output();
  EXPECT_EQ(navigations()[0],
            R"({"pathname":"/command/streaming",)"
            R"("search":"?height=600&link=abc&width=1000&url=https%3A%2F%2Fmedia.test%2Fb.mp4",)"
            R"("hash":"undefined"})");
  const auto asked = service.requests_to("/prod/link/abc");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].header("x-api-key"), "test-api-key");
  ASSERT_TRUE(wait_for("/ready"));

  // A link changed after signing: the dialog, no request to the service and no navigation.
  Harness refused(dir, server.port(), {streaming + "&width=2000"}, env);
  EXPECT_EQ(refused.wait_exit(), 0) << refused.output();
  EXPECT_TRUE(wait_event("dialog title=Vantelo text=The URL is not valid.", 60s))
      << read_file(dir / "events.txt");

  // The second scheme, from a later start: every URL in link order, with the link's environment.
  const auto download = deep_links_testing::signed_link(
      "x-vantelo-agent-alt://app.link.test/download?url=https%3A%2F%2Fmedia.test%2Fx.mp4&env=dev"
      "&url=https%3A%2F%2Fmedia.test%2Fy%20z.mp4");
  Harness later(dir, server.port(), {download}, env);
  EXPECT_EQ(later.wait_exit(), 0) << later.output();
  ASSERT_TRUE(wait_navigations(2)) << agent.output();
  EXPECT_EQ(
      navigations()[1],
      R"({"pathname":"/command/download",)"
      R"("search":"?env=dev&url=https%3A%2F%2Fmedia.test%2Fx.mp4&url=https%3A%2F%2Fmedia.test%2Fy%2520z.mp4",)"
      R"("hash":"undefined"})");
  EXPECT_EQ(navigations().size(), 2u);
  EXPECT_EQ(service.requests_to("/prod/link/abc").size(), 1u);

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// The built-in player-bridge script runs at the start of every document of the main window,
// frames of other origins included, before the document's own scripts.
TEST_F(Shell, ThePlayerBridgeIsInEveryDocumentOfTheMainWindow) {
  std::string page = with_probe(kBridgePage);
  page.replace(page.find("FOREIGN_ORIGIN"), 14, "'" + server.origin() + "'");
  server.route("/index.html", typed(test_http::Reply::text(200, page), "text/html"));
  server.route("/bridge-frame.html",
               typed(test_http::Reply::text(200, with_probe(kBridgeFrame)), "text/html"));
  server.route("/bridge", test_http::Reply::text(200, ""));
  Harness agent(dir, server.port(), {}, {"SHELL_TEST_BRIDGE=embedded"});
  ASSERT_TRUE(agent.spawned());

  auto seen = wait_for("/bridge");
  ASSERT_TRUE(seen) << agent.output();
  const auto body = json::parse(seen->body).value();
  const std::string present =
      R"({"agent":"function","label":"main","ns":"function","shell":"object","toast":"function"})";
  EXPECT_EQ(body["page"].dump(), json::parse(present)->dump()) << seen->body;
  EXPECT_EQ(body["frame"].dump(), json::parse(present)->dump()) << seen->body;
  EXPECT_EQ(agent.output().find("player-bridge script is not built in"), std::string::npos) << agent.output();

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// The update offered at start in the real updater window: OK downloads and verifies the package
// signed at test time, installs it over the program, closes the sessions and restarts on it.
TEST_F(Shell, TheUpdaterPageInstallsASignedPackageAndTheAgentRestartsOnIt) {
  const auto ca = test_http::TestCa::create();
  fake_update_host::FakeUpdateHost host(ca);
  const auto restarted = dir.path() / "restarted.txt";
  const std::string package = "#!/bin/sh\necho restarted > '" + restarted.string() + "'\n";
  host.publish({.version = "1.0.36", .package = package});
  const auto program = start_updater_test();
  Harness agent(dir, server.port(), {}, update_env(host, ca), program);
  ASSERT_TRUE(agent.spawned());

  EXPECT_EQ(agent.wait_exit(kPageTimeout), 0) << agent.output();
  EXPECT_EQ(read_file(program), package);
  for (auto waited = 0ms; waited < 10s && !std::filesystem::exists(restarted); waited += 50ms) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(read_file(restarted), "restarted\n") << "the new program did not start";
  EXPECT_TRUE(has_event("sessions-closed"));
  EXPECT_TRUE(has_event("window title=Vantelo"));
}

// A package that does not verify: the page says why and the program stays as it was.
TEST_F(Shell, TheUpdaterPageRefusesATamperedPackage) {
  const auto ca = test_http::TestCa::create();
  fake_update_host::FakeUpdateHost host(ca);
  host.publish({.version = "1.0.36", .package = "#!/bin/sh\n", .served_package = "#!/bin/sh\nexit 3\n"});
  const auto program = start_updater_test();
  const auto size = std::filesystem::file_size(program);
  Harness agent(dir, server.port(), {}, update_env(host, ca), program);
  ASSERT_TRUE(agent.spawned());

  auto failure = wait_for("/updater-failure");
  ASSERT_TRUE(failure) << agent.output();
  EXPECT_EQ(failure->body, "the package signature does not match");
  EXPECT_EQ(std::filesystem::file_size(program), size);
  EXPECT_FALSE(has_event("sessions-closed"));

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// Files that pages download land in Downloads beside the user's own files, never over them; a
// name that is no file name is refused. Each ends with the question or the error of the table.
TEST_F(Shell, DownloadsLandInDownloadsWithoutReplacingAFile) {
  const auto downloads = dir.path() / "Downloads";
  std::filesystem::create_directories(downloads);
  std::ofstream(downloads / "report.txt") << "the user's own";
  server.route("/index.html", typed(test_http::Reply::text(200, kDownloadPage), "text/html"));
  server.route("/toast", test_http::Reply::text(200, ""));
  serve_download("/files/report", "downloaded report", R"(attachment; filename="report.txt")");
  serve_download("/files/up", "up", R"(attachment; filename="..")");
  Harness agent(dir, server.port(), {}, answers_env());
  ASSERT_TRUE(agent.spawned());

  start_download(1, "/files/report");
  ASSERT_TRUE(wait_dialogs(1)) << agent.output();
  screenshot("window-download-finished");
  answer_dialog("no");
  start_download(2, "/files/up");
  ASSERT_TRUE(wait_dialogs(2)) << agent.output();
  answer_dialog("ok");

  EXPECT_EQ(dialogs(), (std::vector<std::string>{
                           "dialog title=Download Finished text=Would you like to open the downloaded file?",
                           "dialog title=Error text=Failed to download the file."}));
  EXPECT_EQ(files_in(downloads), (std::map<std::string, std::string>{{"report (1).txt", "downloaded report"},
                                                                     {"report.txt", "the user's own"}}));
  EXPECT_EQ(files_in(dir.path()).count("up"), 0u);
  ASSERT_FALSE(toasts().empty());
  EXPECT_EQ(toasts().front(), R"({"text":"Download Started","ms":1000})");
  // The desktop's Downloads folder, not one an environment variable names; the running file was
  // in a folder of the agent's that only the user may enter, and the data folder is the same.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "not-downloads"));
  for (const auto& folder : {dir.path() / "data", dir.path() / "data" / "page-downloads"}) {
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << folder;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "data" / "page-downloads"));

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// Under a Korean locale the shell's own texts are the Korean ones of its message table.
TEST_F(Shell, ShowsItsTextsInKoreanUnderAKoreanLocale) {
  auto korean = korean_locale_env(dir.path());
  if (!korean) GTEST_SKIP() << "no ko_KR.UTF-8 locale on this machine, and localedef could not make one";
  const auto downloads = dir.path() / "Downloads";
  server.route("/index.html", typed(test_http::Reply::text(200, kDownloadPage), "text/html"));
  server.route("/toast", test_http::Reply::text(200, ""));
  serve_download("/files/report", "downloaded report", R"(attachment; filename="report.txt")");
  auto env = answers_env();
  env.insert(env.end(), korean->begin(), korean->end());
  Harness agent(dir, server.port(), {}, env);
  ASSERT_TRUE(agent.spawned());

  start_download(1, "/files/report");
  ASSERT_TRUE(wait_dialogs(1)) << agent.output();
  screenshot("window-download-finished-ko");
  answer_dialog("no");
  EXPECT_EQ(dialogs(),
            std::vector<std::string>{"dialog title=다운로드 완료 text=다운로드한 파일을 열겠습니까?"});
  ASSERT_FALSE(toasts().empty());
  EXPECT_EQ(toasts().front(), R"({"text":"다운로드 시작가 시작됩니다.","ms":1000})");
  EXPECT_EQ(agent.output().find("Locale not supported"), std::string::npos) << agent.output();

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// The page API's dialogs show the page's texts and answer with what the user chose.
TEST_F(Shell, DialogsAnswerThePageWithTheUsersChoice) {
  server.route("/index.html", typed(test_http::Reply::text(200, kDialogPage), "text/html"));
  server.route("/dialogs", test_http::Reply::text(200, ""));
  Harness agent(dir, server.port(), {}, answers_env());
  ASSERT_TRUE(agent.spawned());

  ASSERT_TRUE(wait_dialogs(1)) << agent.output();
  screenshot("window-dialog-confirm");
  for (const char* answer : {"yes", "no", "ok", "ok"}) {
    answer_dialog(answer);
    std::this_thread::sleep_for(100ms);
  }
  auto answers = wait_for("/dialogs");
  ASSERT_TRUE(answers) << agent.output();
  EXPECT_EQ(
      json::parse(answers->body)->dump(),
      json::parse(R"([{"ok":true,"value":true},{"ok":true,"value":false},{"ok":true,"value":null},)"
                  R"({"ok":true,"value":null},{"ok":false,"value":"Command plugin:dialog|open not found"}])")
          ->dump());
  EXPECT_EQ(dialogs(), (std::vector<std::string>{"dialog title=Remove text=Remove the selected videos?",
                                                 "dialog title=Vantelo text=Remove them all?",
                                                 "dialog title=Library text=Saved.",
                                                 "dialog title=Vantelo text=Playback ended."}));

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// The page API's notifications reach the desktop's notification server through the application.
TEST_F(Shell, NotificationsReachTheDesktopsNotificationServer) {
  NotificationServer notifications;
  if (!notifications.wait_owned(10s)) GTEST_SKIP() << "the session bus has a notification server of its own";
  server.route("/index.html", typed(test_http::Reply::text(200, kNotificationPage), "text/html"));
  server.route("/notifications", test_http::Reply::text(200, ""));
  Harness agent(dir, server.port());
  ASSERT_TRUE(agent.spawned());

  auto answers = wait_for("/notifications");
  ASSERT_TRUE(answers) << agent.output();
  EXPECT_EQ(
      json::parse(answers->body)->dump(),
      json::parse(
          R"({"granted":true,"active":[{"id":1,"title":"Download finished","body":"movie.mp4"},)"
          R"({"id":2,"title":"Update ready"}],"after":[{"id":2,"title":"Update ready"}],)"
          R"("refused":"invalid args `options` for command `plugin:notification|notify`: missing field `title`"})")
          ->dump());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((notifications.sent().size() < 2 || notifications.closed().empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  const auto sent = notifications.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].summary, "Download finished");
  EXPECT_EQ(sent[0].body, "movie.mp4");
  EXPECT_EQ(sent[1].summary, "Update ready");
  EXPECT_EQ(sent[1].body, "");
  EXPECT_EQ(notifications.closed(), std::vector<unsigned>{1});  // the server's id of the first

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// A restart closes the sessions, ends the process with 0 and starts the program again; the
// deep link it was started with was carried out once and is not handed to the new one.
TEST_F(Shell, ARestartStartsTheProgramAgainWithoutItsDeepLink) {
  server.route("/index.html", typed(test_http::Reply::text(200, kRestartPage), "text/html"));
  auto asked = std::make_shared<std::atomic<int>>(0);
  server.route("/restart", [asked](const test_http::RecordedRequest&) {
    return test_http::Reply::text(200, asked->fetch_add(1) == 0 ? "yes" : "no");
  });
  const std::string link = "x-vantelo-agent://app.example/open?url=https%3A%2F%2Fa.example%2F";
  Harness agent(dir, server.port(), {link});
  ASSERT_TRUE(agent.spawned());

  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
  auto count = [this](const std::string& prefix) {
    int n = 0;
    for (const auto& e : events()) n += e.rfind(prefix, 0) == 0;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (count("window ") < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(count("window "), 2) << read_file(dir / "events.txt");
  std::vector<std::string> starts;
  for (const auto& e : events()) {
    if (e.rfind("start ", 0) == 0) starts.push_back(e);
  }
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[0].find("args= " + link), std::string::npos) << starts[0];
  EXPECT_EQ(starts[1].substr(starts[1].find(" args=")), " args=") << starts[1];
  const auto lines = events();
  const auto first_exit = std::find(lines.begin(), lines.end(), "exit 0");
  ASSERT_NE(first_exit, lines.end());
  EXPECT_EQ(*std::prev(first_exit), "sessions-closed");

  // The new process is on its own; it ends on a signal like the first.
  const auto pid_text = starts[1].substr(starts[1].find("pid=") + 4);
  const pid_t again = static_cast<pid_t>(std::stol(pid_text));
  ASSERT_TRUE(wait_for_count("/restart", 2)) << "the restarted program did not load its page";
  ASSERT_EQ(::kill(again, SIGTERM), 0);
  const auto stop = std::chrono::steady_clock::now() + 60s;
  while (count("exit 0") < 2 && std::chrono::steady_clock::now() < stop) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(count("exit 0"), 2) << read_file(dir / "events.txt");
}

// A page's window of no named size opens at the main window's default size, one of a named
// size at that size; once the user has closed them all, the window-state file remembers only
// the main window.
TEST_F(Shell, NewWindowsGetAUsableSizeAndLeaveNoStateBehind) {
  server.route("/index.html", typed(test_http::Reply::text(200, kOpenWindowsPage), "text/html"));
  for (const auto& [path, title] : {std::pair{"/sized.html", "Sized window"},
                                    {"/plain.html", "Plain window"},
                                    {"/placed.html", "Placed window"},
                                    {"/linked.html", "Linked window"}}) {
    std::string page = kSizeReportPage;
    for (auto at = page.find("TITLE"); at != std::string::npos; at = page.find("TITLE"))
      page.replace(at, 5, title);
    server.route(path, typed(test_http::Reply::text(200, page), "text/html"));
  }
  server.route("/window-size", test_http::Reply::text(200, ""));
  Harness agent(dir, server.port(), {}, {"SHELL_TEST_CLOSE_WHEN=" + (dir / "close").string()});
  ASSERT_TRUE(agent.spawned());

  ASSERT_TRUE(wait_for_count("/window-size", 4)) << agent.output();
  std::map<std::string, std::pair<int, int>> sizes;
  for (const auto& r : server.requests()) {
    if (r.path != "/window-size") continue;
    const auto size = json::parse(r.body).value();
    sizes[size["title"].get<std::string>()] = {size["width"].get<int>(), size["height"].get<int>()};
  }
  EXPECT_EQ(sizes, (std::map<std::string, std::pair<int, int>>{{"Linked window", {1200, 900}},
                                                               {"Placed window", {1200, 900}},
                                                               {"Plain window", {1200, 900}},
                                                               {"Sized window", {420, 310}}}));
  screenshot("window-new-windows");

  // The user closes each window from its frame, the main window last.
  std::ofstream(dir / "close") << "";
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
  const auto state = json::parse(read_file(dir / "data" / ".window-state.json"));
  ASSERT_TRUE(state && state->is_object()) << read_file(dir / "events.txt");
  std::vector<std::string> labels;
  for (const auto& [label, entry] : state->items()) labels.push_back(label);
  EXPECT_EQ(labels, std::vector<std::string>{"main"}) << state->dump();
}

// With the system's proxy variables naming a proxy, the window still loads its page straight
// from the local server: the proxy sees no request, so never the token in the user agent.
TEST_F(Shell, TheWindowNeverUsesTheSystemsProxy) {
  test_http::Server proxy;
  server.route("/index.html", typed(test_http::Reply::text(200, kShowPage), "text/html"));
  server.route("/shown", test_http::Reply::text(200, ""));
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/";
  Harness agent(dir, server.port(), {},
                {"http_proxy=" + proxy_url, "HTTP_PROXY=" + proxy_url, "https_proxy=" + proxy_url,
                 "HTTPS_PROXY=" + proxy_url, "all_proxy=" + proxy_url, "no_proxy=", "NO_PROXY="});
  ASSERT_TRUE(agent.spawned());

  const auto shown = wait_for("/shown");
  ASSERT_TRUE(shown) << agent.output();
  EXPECT_NE(shown->body.find(" Tessaro/"), std::string::npos) << shown->body;
  screenshot("window-without-proxy");
  EXPECT_EQ(proxy.request_count(), 0u);

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
  EXPECT_EQ(proxy.request_count(), 0u);
}

// A message dialog over the main window keeps the page from input but not the window from being
// closed: the close goes its usual way, the sessions closed and the process ended.
TEST_F(Shell, TheMainWindowClosesWithAMessageDialogOpen) {
  server.route("/index.html", typed(test_http::Reply::text(200, kAlertPage), "text/html"));
  Harness agent(dir, server.port(), {}, {"SHELL_TEST_CLOSE_ON_DIALOG=1"});
  ASSERT_TRUE(agent.spawned());

  ASSERT_TRUE(wait_dialogs(1)) << agent.output();
  EXPECT_TRUE(wait_event("main-close-asked")) << read_file(dir / "events.txt");
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
  const auto lines = events();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "sessions-closed");
  EXPECT_EQ(lines.back(), "exit 0");
}

// The web engine plays media only from http(s), blob, data and file addresses; a secure-vod
// stream address is played from the same stream route of the page's own server.
TEST_F(Shell, AVideoOfTheSecureVodSchemePlaysInTheWindow) {
  ASSERT_TRUE(serve_with_clip(kVideoPage, "/video-result")) << "ffmpeg could not make the test clip";
  Harness agent(dir, server.port());
  ASSERT_TRUE(agent.spawned());

  auto result = wait_for("/video-result");
  ASSERT_TRUE(result) << agent.output();
  auto played = json::parse(result->body).value();
  EXPECT_GE(played["currentTime"].get<double>(), 1.0) << result->body;
  EXPECT_TRUE(played["error"].is_null()) << result->body;
  EXPECT_EQ(played["src"],
            "http://localhost:" + std::to_string(server.port()) + "/stream/clip.webm?playback-session=s1")
      << result->body;
  // The engine reads a clip this small whole; larger media it reads by ranges.
  bool with_session = false;
  for (const auto& r : server.requests())
    with_session = with_session || r.target == "/stream/clip.webm?playback-session=s1";
  EXPECT_TRUE(with_session) << "the media was not read from the stream route with its session";

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// The built pages in the real window: the player-bridge script at document start, the player
// page on the local server playing the stream that open_video_stream answers, its reports
// through the page commands, and the session closed when the page goes away.
TEST_F(Shell, ThePlayerPagePlaysAStreamThroughThePageCommands) {
  const std::filesystem::path ui = BUILD_UI_DIR;
  if (!std::filesystem::exists(ui / "shell" / "player-bridge.js") ||
      !std::filesystem::exists(ui / "www" / "tessaro" / "index.html")) {
    GTEST_SKIP() << "the pages are not built in " << ui << " (./dev build builds them)";
  }
  const auto clip = test_support::make_test_clip(dir.path());
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the test clip";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ui / "www")) {
    if (!entry.is_regular_file()) continue;
    const auto path = "/" + std::filesystem::relative(entry.path(), ui / "www").generic_string();
    server.route(path, typed(test_http::Reply::bytes(read_file(entry.path())), media_type(entry.path())));
  }
  server.route("/stream/clip.webm", typed(test_http::Reply::bytes(read_file(clip)), "video/webm"));
  server.route(
      "/proxy",
      typed(test_http::Reply::text(200, "WEBVTT\n\n00:00:00.000 --> 00:00:30.000\nHello\n"), "text/vtt"));
  std::string host = kPlayerHost;
  host.replace(host.find("PLAYER"), 6,
               "'/tessaro/index.html?video-url=https%3A%2F%2Fmedia.example%2Fmovie.mp4'");
  server.route("/index.html", typed(test_http::Reply::text(200, host), "text/html"));
  server.route("/close-player", test_http::Reply::text(200, "no"));
  server.route("/player-closed", test_http::Reply::text(200, ""));

  constexpr int kFallbackPortMask = 23130;  // the pages' build default
  const std::string stream =
      "http://localhost:" + std::to_string(server.port()) +
      "/stream/clip.webm?playback-session=S1&fallback=" + std::to_string(server.port() ^ kFallbackPortMask);
  Harness agent(
      dir, server.port(), {},
      {"SHELL_TEST_BRIDGE=embedded", "SHELL_TEST_STREAM=" + stream,
       R"(SHELL_TEST_SETTINGS={"callback":{"url":"https://callback.example/","interval":1,"authorization":null}})"});
  ASSERT_TRUE(agent.spawned());

  EXPECT_TRUE(wait_event("call open_video_stream https://media.example/movie.mp4", 90s)) << agent.output();
  EXPECT_TRUE(wait_event("call update_duration " + stream, 60s)) << read_file(dir / "events.txt");
  EXPECT_TRUE(wait_event("call notify_playback_progress " + stream, 30s)) << read_file(dir / "events.txt");
  bool streamed = false;
  for (const auto& r : server.requests()) {
    streamed = streamed || r.target == "/stream/clip.webm?playback-session=S1&fallback=" +
                                           std::to_string(server.port() ^ kFallbackPortMask);
  }
  EXPECT_TRUE(streamed) << "the player did not read the stream URL that open_video_stream answered";

  // A picture of the window for a person to look at.
  EXPECT_TRUE(test_support::screenshot(ui / "screenshots", "window-player-playing", "1200x900"));

  server.route("/close-player", test_http::Reply::text(200, "yes"));
  ASSERT_TRUE(wait_for("/player-closed")) << agent.output();
  EXPECT_TRUE(wait_event("call close_video_stream " + stream, 30s)) << read_file(dir / "events.txt");

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// An open link to a page of no site of the service is handed to the default browser: the window
// keeps its page and is never asked to navigate. A page of the service's site still opens there.
TEST_F(Shell, AnOpenLinkToAForeignPageReachesOnlyTheDefaultBrowser) {
  server.route("/index.html", typed(test_http::Reply::text(200, kNavigationPage), "text/html"));
  server.route("/navigated", test_http::Reply::text(200, ""));
  server.route("/ready", test_http::Reply::text(200, ""));
  Harness agent(dir, server.port(), {}, {"SHELL_TEST_LINK_HOST=app.example"});
  ASSERT_TRUE(agent.spawned());
  ASSERT_TRUE(wait_for("/ready")) << agent.output();

  Harness foreign(dir, server.port(),
                  {"x-vantelo-agent://app.example/open?url=https%3A%2F%2Fforeign.example%2Fpage%3Fx%3D1"});
  EXPECT_EQ(foreign.wait_exit(), 0) << foreign.output();
  EXPECT_EQ(browser_got(1), std::vector<std::string>{"https://foreign.example/page?x=1"}) << agent.output();

  Harness site(dir, server.port(), {"x-vantelo-agent://app.example/open?url=https%3A%2F%2Fa.example%2Fp"});
  EXPECT_EQ(site.wait_exit(), 0) << site.output();
  ASSERT_TRUE(wait_navigations(1)) << agent.output();
  EXPECT_EQ(navigations(),
            std::vector<std::string>{R"({"pathname":"/command/open",)"
                                     R"("search":"?url=https%3A%2F%2Fa.example%2Fp","hash":"undefined"})"});
  EXPECT_EQ(browser_got(1).size(), 1u);
  EXPECT_EQ(requests_to("/ready"), 1u);  // the window's page was never replaced

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// No page of another site gets into an agent window, by window.open, a target="_blank" link or a
// new location (nor a mailto: address): each goes to the default browser and the window stays
// where it was. The agent's own pages still open windows of their own.
TEST_F(Shell, APageOfAnotherSiteNeverOpensInAnAgentWindow) {
  const std::string foreign = server.origin();  // 127.0.0.1: no origin of the agent's
  server.route("/index.html",
               typed(test_http::Reply::text(200, replaced(kLeavingPage, "FOREIGN", "'" + foreign + "'")),
                     "text/html"));
  server.route("/foreign.html", typed(test_http::Reply::text(200, kForeignPage), "text/html"));
  server.route("/foreign-ran", test_http::Reply::text(200, ""));
  server.route("/popup.html", typed(test_http::Reply::text(200, kPopupPage), "text/html"));
  server.route("/popup", test_http::Reply::text(200, ""));
  server.route("/still-here", test_http::Reply::text(200, ""));
  Harness agent(dir, server.port());
  ASSERT_TRUE(agent.spawned());

  auto still = wait_for("/still-here");
  ASSERT_TRUE(still) << agent.output();
  // Still the window's first page, whose query names the language of the shell's texts.
  json::Value expected = json::Value::object();
  expected["href"] = "http://localhost:" + std::to_string(server.port()) + "/" +
                     desktop::main_page_path(desktop::ui_locale_from(desktop::preferred_ui_languages()));
  expected["refused"] = true;
  EXPECT_EQ(json::parse(still->body)->dump(), expected.dump());
  EXPECT_EQ(browser_got(4), (std::vector<std::string>{
                                foreign + "/foreign.html?by=blank", foreign + "/foreign.html?by=location",
                                foreign + "/foreign.html?by=open", "mailto:someone@a.example"}))
      << agent.output();
  ASSERT_TRUE(wait_for("/popup")) << agent.output();
  EXPECT_TRUE(wait_event("popup title=Popup page")) << read_file(dir / "events.txt");
  EXPECT_EQ(requests_to("/foreign-ran"), 0u);
  EXPECT_FALSE(has_event("popup title=Foreign"));

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// A page of another local program (localhost on another port) in a frame of the agent's page
// gets "not allowed" for every command the pages may call.
TEST_F(Shell, APageOfAnotherLocalPortGetsNoCommand) {
  test_http::Server other;
  const std::string other_origin = "http://localhost:" + std::to_string(other.port());
  std::string keys = "[";
  for (const auto& key : desktop::Grant::command_keys())
    keys += (keys.size() > 1 ? ",\"" : "\"") + key + "\"";
  keys += "]";
  other.route("/other.html",
              typed(test_http::Reply::text(200, replaced(kOtherPortPage, "KEYS", keys)), "text/html"));
  server.route("/index.html",
               typed(test_http::Reply::text(200, replaced(kOtherPortHost, "OTHER", "'" + other_origin + "'")),
                     "text/html"));
  server.route("/other-port", test_http::Reply::text(200, ""));
  Harness agent(dir, server.port());
  ASSERT_TRUE(agent.spawned());

  auto answers = wait_for("/other-port");
  ASSERT_TRUE(answers) << agent.output();
  const auto body = json::parse(answers->body).value();
  ASSERT_TRUE(body.is_array()) << answers->body;
  ASSERT_EQ(body.size(), desktop::Grant::command_keys().size()) << answers->body;
  for (const auto& answer : body) {
    const std::string cmd = answer["cmd"].get<std::string>();
    EXPECT_EQ(answer.dump(), json::parse(R"({"cmd":")" + cmd + R"(","ok":false,"value":")" + cmd +
                                         R"( not allowed on this page"})")
                                 ->dump());
  }

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// The agent's page with a frame of another site that saves a file; then it saves a file of its
// own server (step 1), and then it is sent to a file another site answers with (step 2).
constexpr const char* kForeignDownloadPage = R"html(<!doctype html><title>Downloads</title><body><script>
window.vantelo = { showToast: (text, ms) => fetch('/toast', { method: 'POST', body: JSON.stringify({ text, ms }) }) };
const step = async (n) => {
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const answer = await fetch('/step/' + n);
    if (answer.ok) return answer.text();
  }
};
(async () => {
  const frame = document.createElement('iframe');
  frame.src = FOREIGN + '/frame.html';
  document.body.appendChild(frame);
  const link = document.createElement('a');
  link.href = await step(1);
  link.download = '';
  document.body.appendChild(link);
  link.click();
  location.href = await step(2);
})();
</script></body>)html";

constexpr const char* kForeignDownloadFrame = R"html(<!doctype html><body><script>
const link = document.createElement('a');
link.href = '/payload.desktop';
link.download = '';
document.body.appendChild(link);
link.click();
</script></body>)html";

// A file that another site answers with, whether the agent's page was sent to it or a frame of
// that site saves it, goes to the default browser like that site's pages: nothing lands in
// Downloads and no question is asked. The agent's own files still land with their question.
TEST_F(Shell, AFileFromAnotherSiteGoesToTheBrowserAndLandsNothing) {
  test_http::Server foreign;
  foreign.route("/frame.html", typed(test_http::Reply::text(200, kForeignDownloadFrame), "text/html"));
  for (const auto* name : {"payload.desktop", "payload.sh"}) {
    foreign.route(std::string("/") + name,
                  typed(test_http::Reply::text(200, "#!/bin/sh\nid\n"), "application/octet-stream")
                      .header("Content-Disposition", std::string("attachment; filename=\"") + name + "\""));
  }
  const auto downloads = dir.path() / "Downloads";
  std::filesystem::create_directories(downloads);
  server.route("/index.html", typed(test_http::Reply::text(200, replaced(kForeignDownloadPage, "FOREIGN",
                                                                         "'" + foreign.origin() + "'")),
                                    "text/html"));
  server.route("/toast", test_http::Reply::text(200, ""));
  serve_download("/files/report", "downloaded report", R"(attachment; filename="report.txt")");
  Harness agent(dir, server.port(), {}, answers_env());
  ASSERT_TRUE(agent.spawned());

  EXPECT_EQ(browser_got(1, 60s), std::vector<std::string>{foreign.url("/payload.desktop")}) << agent.output();
  start_download(1, "/files/report");
  ASSERT_TRUE(wait_dialogs(1)) << agent.output() << requested_paths();
  answer_dialog("no");
  start_download(2, foreign.url("/payload.sh"));
  EXPECT_EQ(browser_got(2),
            (std::vector<std::string>{foreign.url("/payload.desktop"), foreign.url("/payload.sh")}))
      << agent.output();

  EXPECT_EQ(dialogs(),
            std::vector<std::string>{
                "dialog title=Download Finished text=Would you like to open the downloaded file?"});
  EXPECT_EQ(files_in(downloads), (std::map<std::string, std::string>{{"report.txt", "downloaded report"}}));
  EXPECT_EQ(toasts().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "data" / "page-downloads"));

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// A desktop without its Downloads folder gets the files in the home folder. Yes opens a document
// with the desktop's application for it, never a program (here a script the desktop would open
// all the same). What a run left unfinished in the running downloads' folder is gone at start.
TEST_F(Shell, DownloadedDocumentsOpenAndProgramsNeverWithoutADownloadsFolderToo) {
  const auto home = dir.path() / "home";
  std::filesystem::create_directories(home);
  const auto unfinished =
      dir.path() / "data" / "page-downloads" / "0b7e1f6a-5d8c-4e0b-9a51-3c2f8e4d7a10.part";
  std::filesystem::create_directories(unfinished.parent_path());
  std::ofstream(unfinished) << "half a file";
  server.route("/index.html", typed(test_http::Reply::text(200, kDownloadPage), "text/html"));
  server.route("/toast", test_http::Reply::text(200, ""));
  serve_download("/files/notes", "shopping list", R"(attachment; filename="notes.txt")");
  serve_download("/files/run", "#!/bin/sh\nid\n", R"(attachment; filename="run.sh")");
  auto env = answers_env();
  env.push_back("HOME=" + home.string());
  Harness agent(dir, server.port(), {}, env);
  ASSERT_TRUE(agent.spawned());

  start_download(1, "/files/notes");
  ASSERT_TRUE(wait_dialogs(1)) << agent.output();
  EXPECT_FALSE(std::filesystem::exists(unfinished));
  answer_dialog("yes");
  const auto opened_file = dir.path() / "opened.txt";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(opened_file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  start_download(2, "/files/run");
  ASSERT_TRUE(wait_dialogs(2)) << agent.output();
  answer_dialog("yes");
  ASSERT_TRUE(wait_dialogs(3)) << agent.output();
  answer_dialog("ok");

  EXPECT_EQ(dialogs(), (std::vector<std::string>{
                           "dialog title=Download Finished text=Would you like to open the downloaded file?",
                           "dialog title=Download Finished text=Would you like to open the downloaded file?",
                           "dialog title=Error text=Failed to open the file."}));
  EXPECT_EQ(read_file(opened_file), (home / "notes.txt").string() + "\n");
  EXPECT_EQ(read_file(home / "notes.txt"), "shopping list");
  EXPECT_EQ(read_file(home / "run.sh"), "#!/bin/sh\nid\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Downloads"));
  EXPECT_TRUE(std::filesystem::is_empty(unfinished.parent_path()));

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// Shows the window with a clip that has sound, started by nothing but its autoplay attribute,
// and posts how far it got.
constexpr const char* kAutoplayPage = R"html(<!doctype html><title>Autoplay</title><body>
<video id="clip" autoplay src="/stream/clip.webm"></video><script>
(async () => {
  await window.__AGENT_SHELL__.window.getCurrent().show();
  const video = document.getElementById('clip');
  const start = Date.now();
  while (video.currentTime < 1 && !video.error && Date.now() - start < 60000) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await fetch('/autoplay', { method: 'POST', body: JSON.stringify({ currentTime: video.currentTime,
      paused: video.paused, muted: video.muted, error: video.error ? video.error.code : null,
      audioTracks: video.audioTracks ? video.audioTracks.length : -1 }) });
})();
</script></body>)html";

// Media with sound starts by itself in the agent's window, as the player expects.
TEST_F(Shell, MediaWithSoundStartsByItself) {
  ASSERT_TRUE(serve_with_clip(kAutoplayPage, "/autoplay")) << "ffmpeg could not make the test clip";
  Harness agent(dir, server.port());
  ASSERT_TRUE(agent.spawned());

  auto result = wait_for("/autoplay");
  ASSERT_TRUE(result) << agent.output();
  auto played = json::parse(result->body).value();
  EXPECT_GE(played["audioTracks"].get<int>(), 1) << result->body;
  EXPECT_FALSE(played["muted"].get<bool>()) << result->body;
  EXPECT_FALSE(played["paused"].get<bool>()) << result->body;
  EXPECT_GE(played["currentTime"].get<double>(), 1.0) << result->body;
  EXPECT_TRUE(played["error"].is_null()) << result->body;

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// A title of 20,000,000 characters, through the command and as the document's title; then a
// plain one.
constexpr const char* kLongTitlePage = R"html(<!doctype html><title>Titles</title><script>
(async () => {
  const api = window.__AGENT_SHELL__;
  const answers = {};
  const huge = 'x'.repeat(20000000);
  try { answers.command = await api.invoke('plugin:window|set_title', { label: 'main', value: huge }); }
  catch (e) { answers.command = e; }
  try { answers.dialog = await api.invoke('plugin:dialog|message', { message: huge }); }
  catch (e) { answers.dialog = e; }
  try { answers.bound = await api.invoke('plugin:window|set_title', { label: 'main', value: 'z'.repeat(65536) }); }
  catch (e) { answers.bound = e; }
  document.title = 'y'.repeat(20000000);
  await new Promise((resolve) => setTimeout(resolve, 500));
  try { answers.plain = await api.invoke('plugin:window|set_title', { label: 'main', value: 'Library' }); }
  catch (e) { answers.plain = e; }
  await fetch('/titles', { method: 'POST', body: JSON.stringify(answers) });
})();
</script>)html";

// Texts longer than the window system takes are a clear error of the command; a document title
// that long is cut. The window lives on and takes the next title.
TEST_F(Shell, OverlongTitlesAreRefusedOrCutAndTheWindowLivesOn) {
  server.route("/index.html", typed(test_http::Reply::text(200, kLongTitlePage), "text/html"));
  server.route("/titles", test_http::Reply::text(200, ""));
  Harness agent(dir, server.port());
  ASSERT_TRUE(agent.spawned());

  auto answers = wait_for("/titles");
  ASSERT_TRUE(answers) << agent.output();
  const auto body = json::parse(answers->body).value();
  const std::string too_long = "a text of 20000000 bytes is longer than the 65536 bytes a command takes";
  EXPECT_EQ(body["command"], "invalid args `value` for command `plugin:window|set_title`: " + too_long);
  EXPECT_EQ(body["dialog"], "invalid args `message` for command `plugin:dialog|message`: " + too_long);
  EXPECT_TRUE(body["bound"].is_null()) << answers->body;
  EXPECT_TRUE(body["plain"].is_null()) << answers->body;
  EXPECT_TRUE(wait_event("main title=Library bytes=7")) << read_file(dir / "events.txt");
  EXPECT_TRUE(has_event("main title=" + std::string(40, 'z') + " bytes=65536"))
      << read_file(dir / "events.txt");
  EXPECT_TRUE(dialogs().empty());

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
}

// Keeps what a page keeps (storage, a cookie, a cache), shows the window and says so.
constexpr const char* kKeepingPage = R"html(<!doctype html><title>Keeps</title><script>
(async () => {
  localStorage.setItem('library', 'sorted by name');
  document.cookie = 'seen=1; max-age=86400';
  await new Promise((resolve, reject) => {
    const open = indexedDB.open('agent-test', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('items');
    open.onsuccess = () => {
      const tx = open.result.transaction('items', 'readwrite');
      tx.objectStore('items').put('value', 'key');
      tx.oncomplete = resolve;
      tx.onerror = reject;
    };
    open.onerror = reject;
  });
  await window.__AGENT_SHELL__.window.getCurrent().show();
  location.href = 'mailto:someone@a.example';
  await fetch('/kept', { method: 'POST', body: '' });
})();
</script>)html";

// Everything the window makes in the data folder, its state file and the web engine's folders
// and files included, is the user's alone whatever the umask lets through; the programs it
// starts for the user (here the mail program) keep the user's umask.
TEST_F(Shell, EverythingTheWindowKeepsIsTheUsersAlone) {
  server.route(
      "/index.html",
      typed(test_http::Reply::text(200, kKeepingPage), "text/html").header("Cache-Control", "max-age=3600"));
  server.route("/kept", test_http::Reply::text(200, ""));
  const mode_t saved = ::umask(022);
  Harness agent(dir, server.port(), {}, {"SHELL_TEST_CLOSE_WHEN=" + (dir / "close").string()});
  ::umask(saved);
  ASSERT_TRUE(agent.spawned());
  ASSERT_TRUE(wait_for("/kept")) << agent.output();
  EXPECT_EQ(browser_got(1), std::vector<std::string>{"mailto:someone@a.example"});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (read_file(dir / "browser-umask.txt").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(read_file(dir / "browser-umask.txt"), "0022\n");
  std::this_thread::sleep_for(1s);  // the engine writes what it keeps a moment later
  std::ofstream(dir / "close") << "";
  EXPECT_EQ(agent.wait_exit(), 0) << agent.output();

  const auto data = dir.path() / "data";
  ASSERT_TRUE(std::filesystem::exists(data / ".window-state.json"));
  ASSERT_TRUE(std::filesystem::is_directory(data / "main"));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
    const auto shown = std::filesystem::relative(entry.path(), data).string();
    if (S_ISDIR(info.st_mode)) {
      EXPECT_EQ(info.st_mode & 07777, 0700u) << shown;
    } else if (S_ISREG(info.st_mode)) {
      EXPECT_EQ(info.st_mode & 07777, 0600u) << shown;
      ++files;
    }
  }
  EXPECT_GE(files, 2u) << "the state file and what the engine keeps";
}

}  // namespace
