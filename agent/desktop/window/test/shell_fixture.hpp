// The window tests' harness: the shell's program started as a process over fakes of the
// backend, the pages it shows (files in pages/) served from a local server, and the fixture.
#pragma once

#include <signal.h>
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

#include "commands/command_table.hpp"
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
#include "test_support/spawn.hpp"
#include "test_support/temp_dir.hpp"

extern char** environ;

namespace shell_test {

using test_support::read_file;

// A page of the tests, from the files beside them.
inline std::string shell_page(const std::string& name) {
  return read_file(std::filesystem::path(SHELL_TEST_PAGES) / name);
}

using namespace std::chrono_literals;

// Generous: sanitizer builds start the web engine slowly. Only a failure waits this long.
constexpr auto kPageTimeout = 90s;

// The page calls commands through the page API and posts what it got back to the test.
const std::string kIndexPage = shell_page("index.html");

// Stands in for the main UI: takes navigation requests, and reads a command route it was sent to
// as the same request.
const std::string kNavigationPage = shell_page("navigation.html");

// Served from another origin (127.0.0.1 instead of localhost) inside the agent's page.
const std::string kFramePage = shell_page("frame.html");

// Opened by the agent's page in a window of its own.
const std::string kPopupPage = shell_page("popup.html");

// What the player-bridge script leaves in a document, read by the document's first script.
const std::string kBridgeProbe = shell_page("bridge-probe.js");

inline std::string with_probe(std::string page) {
  for (auto at = page.find("PROBE"); at != std::string::npos; at = page.find("PROBE"))
    page.replace(at, 5, kBridgeProbe);
  return page;
}

inline std::string replaced(std::string text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

// A reply with its media type in place of the factory's own.
inline test_http::Reply typed(test_http::Reply reply, const std::string& type) {
  for (auto& [name, value] : reply.headers) {
    if (name == "Content-Type") value = type;
  }
  return reply;
}

inline std::string media_type(const std::filesystem::path& file) {
  static const std::vector<std::pair<std::string, std::string>> kTypes = {
      {".html", "text/html"},    {".js", "text/javascript"},    {".css", "text/css"},   {".png", "image/png"},
      {".svg", "image/svg+xml"}, {".json", "application/json"}, {".webm", "video/webm"}};
  for (const auto& [extension, type] : kTypes) {
    if (file.extension() == extension) return type;
  }
  return "application/octet-stream";
}

// A picture of the whole virtual screen under build/ui/screenshots, for a person to look at.
inline void screenshot(const std::string& name) {
  EXPECT_TRUE(test_support::screenshot(std::filesystem::path(BUILD_UI_DIR) / "screenshots", name)) << name;
}

// The Korean locale of the C library: the system's, or one made at test time under `dir`
// (then LOCPATH names it). nullopt when neither can be had.
inline std::optional<std::vector<std::string>> korean_locale_env(const std::filesystem::path& dir) {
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
inline std::vector<std::string> desktop_env(const std::filesystem::path& dir) {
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
    const auto out = (dir.path() / ("out-" + std::to_string(counter++) + ".txt")).string();
    pid_ = test_support::spawn(program, arguments,
                               {.env = std::move(env_strings),
                                .stdin_file = "/dev/null",
                                .stdout_file = out,
                                .stderr_to_stdout = true});
    spawned_ = pid_ > 0;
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

  // Ends the agent as the system asks a program to end (SIGTERM): it exits cleanly.
  static void stop_cleanly(Harness& agent) {
    ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
    EXPECT_EQ(agent.wait_exit(), 0) << agent.output();
  }

  // The page that posts each navigation it is asked for to /navigated and says /ready, at `paths`.
  void serve_navigation_page(std::initializer_list<const char*> paths = {"/index.html"}) {
    for (const auto* path : paths) {
      server.route(path, typed(test_http::Reply::text(200, kNavigationPage), "text/html"));
    }
    server.route("/navigated", test_http::Reply::text(200, ""));
    server.route("/ready", test_http::Reply::text(200, ""));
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
    page.insert(page.rfind("</body>"), shell_page("updater-confirm.html"));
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
  bool serve_with_clip(const std::string& page, const std::string& result_path) {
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

}  // namespace shell_test
