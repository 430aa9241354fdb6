// The main UI in the agent's own window, end to end: a download link handed over by a second
// start reaches the page, whose download goes through the agent's queue from a real server into
// the content database; the library page then lists it and the video page plays it. The window's
// pages are read through a probe the harness adds to every document: it runs the scripts the
// test hands out on the test's server and posts back what they return.

#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app_config/app_config.hpp"
#include "build_settings/build_settings.hpp"
#include "deep_links_testing/signed_link.hpp"
#include "json/value.hpp"
#include "remote_clip.hpp"
#include "test_http/server.hpp"
#include "test_support/display.hpp"
#include "test_support/remote_host.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "window_probe.hpp"

namespace {

using namespace std::chrono_literals;

// The main window's size, the part of the screen the pictures show.
constexpr const char* kWindowSize = "1200x900";

struct ContentRecord {
  std::string key;
  std::string url;
  std::int64_t size = 0;
};

// The records of the agent's content database, read as another process of the machine would.
std::vector<ContentRecord> content_records(const std::filesystem::path& db) {
  std::vector<ContentRecord> records;
  if (!std::filesystem::exists(db)) return records;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    return records;
  }
  sqlite3_busy_timeout(handle, 5000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, "SELECT key, url, size FROM content", -1, &statement, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      auto text = [&](int column) {
        const auto* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
      };
      records.push_back({text(0), text(1), sqlite3_column_int64(statement, 2)});
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return records;
}

// `text` as one component of a URL's query.
std::string query_component(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A size as the pages show one below a megabyte: kilobytes with up to two decimals.
std::string kilobytes(std::size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1024);
  std::string shown = text;
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown + " KB";
}

// Opens a section of the sidebar ("local", "recent", "download") once the page shows it: a link
// handed over takes the window through its command page, which has no sidebar, and on a busy
// machine the download it starts may be stored before the library page is drawn again. True once
// clicked, null while there is no such entry.
std::string open_section(const std::string& key) {
  return "const entry = document.querySelector('li[data-key=\"" + key +
         "\"] > button:nth-child(2)');\n"
         "if (!entry) return null;\n"
         "entry.click();\n"
         "return true;";
}

// The row of the library's table that names `name`: its cells' texts, or null while there is none.
std::string library_row(const std::string& name) {
  return "const row = [...document.querySelectorAll('[data-testid=\"content-table\"] tbody tr')]"
         ".find((r) => r.textContent.includes('" +
         name + "'));\n";
}

using MainUiWindow = RemoteClipWindowTest;

TEST_F(MainUiWindow, ADownloadFromALinkLandsInTheLibraryAndPlays) {
  test_http::Server server;
  const std::string name = "window-lesson.webm";
  server.route("/media/" + name, test_http::Reply::bytes(media).header("Content-Type", "video/webm"));
  WindowProbe probe(server, [](const std::string& why) { ADD_FAILURE() << why; });
  // The window for a person to look at, once the engine has painted what the page now holds.
  auto picture = [](const std::string& name) {
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(
        test_support::screenshot(std::filesystem::path(BUILD_UI_DIR) / "screenshots", name, kWindowSize));
  };

  const std::string app_id = "com.example.windowtest.p" + std::to_string(::getpid());
  RunningAgent agent(WINDOW_HARNESS, window_env(app_id, probe.script()));
  ASSERT_TRUE(agent.spawned());
  const auto shown = wait_for_main_ui(probe, "title.textContent");
  ASSERT_TRUE(shown) << "the main UI did not load\n" << agent.err();
  EXPECT_EQ(shown->get<std::string>(), "로컬") << "the pages do not speak the shell's language";
  const auto first_page = probe.evaluate("return location.pathname + location.search;");
  EXPECT_TRUE(first_page && first_page->get<std::string>() == "/index.html?locale=ko-kr")
      << (first_page ? first_page->dump() : "no answer");

  // A page of the service hands the agent a signed download link; a second start passes it on.
  const std::string link = deep_links_testing::signed_link(
      "x-vantelo-agent-alt://" + std::string(build_settings::kAppLinkHost) +
      "/download?url=" + query_component(remote->reach(server.url("/media/" + name))));
  RunningAgent second(WINDOW_HARNESS, window_env(app_id, probe.script()), {link});
  ASSERT_TRUE(second.spawned());
  const auto handed_over = second.wait_exit();
  ASSERT_TRUE(handed_over.has_value()) << "the second start kept running";
  EXPECT_TRUE(WIFEXITED(*handed_over) && WEXITSTATUS(*handed_over) == 0) << second.err();

  // The queue fetches the file from the server and the library records it.
  const auto db =
      std::filesystem::path(agent.data_home()) / std::string(app_config::kIdentifier) / "content.db";
  std::vector<ContentRecord> records;
  for (const auto deadline = std::chrono::steady_clock::now() + kPageTimeout;
       records.empty() && std::chrono::steady_clock::now() < deadline; records = content_records(db)) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(records.size(), 1u) << "no content record in " << db << "\n" << agent.err();
  EXPECT_EQ(records[0].key, "/media/" + name);
  EXPECT_EQ(records[0].size, static_cast<std::int64_t>(media.size()));
  // The record names the downloaded copy in the agent's data folder, which holds the bytes served.
  const std::string file_scheme = "file://";
  ASSERT_EQ(records[0].url.rfind(file_scheme, 0), 0u) << records[0].url;
  const std::filesystem::path copy = records[0].url.substr(file_scheme.size());
  EXPECT_EQ(copy.parent_path().parent_path(), db.parent_path()) << copy;
  EXPECT_TRUE(read_file(copy) == media) << copy << " does not hold the served bytes";
  auto media_reads = [&] {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/media/" + name;
    return n;
  };
  const auto fetched = media_reads();

  // The page's download list shows it finished ("완료": the pages speak the shell's Korean).
  ASSERT_TRUE(probe.wait_for(open_section("download"))) << agent.err();
  const auto finished = probe.wait_for(
      "const row = [...document.querySelectorAll('[data-testid=\"download-table\"] tbody tr')]"
      ".find((r) => r.textContent.includes('" +
      name +
      "') && r.textContent.includes('완료'));\n"
      "return row ? row.textContent : null;");
  ASSERT_TRUE(finished) << "the download list did not show the finished download\n" << agent.err();
  picture("window-main-ui-downloads");

  // The library lists it with its size.
  ASSERT_TRUE(probe.wait_for(open_section("local"))) << agent.err();
  const auto row = probe.wait_for(
      library_row(name) + "return row ? [...row.querySelectorAll('td')].map((td) => td.textContent) : null;");
  ASSERT_TRUE(row && row->is_array()) << (row ? row->dump() : "no answer") << "\n" << agent.err();
  const auto cells = row->dump();
  EXPECT_NE(cells.find(name), std::string::npos) << cells;
  EXPECT_NE(cells.find(kilobytes(media.size())), std::string::npos) << cells;
  picture("window-main-ui-library");

  // Its link opens the video page, whose player plays the downloaded copy.
  ASSERT_TRUE(probe.evaluate(library_row(name) + "row.querySelector('a').click();")) << agent.err();
  ASSERT_TRUE(probe.wait_for("return location.pathname === '/video' ? location.search : null;"))
      << agent.err();
  const auto played = probe.wait_for(R"js(
    const frame = document.querySelector('iframe[title="player"]');
    const video = frame?.contentDocument?.querySelector('video');
    if (!video || (video.currentTime < 1 && !video.error)) return null;
    return { currentTime: video.currentTime, error: video.error ? video.error.code : null, src: video.currentSrc };
  )js");
  ASSERT_TRUE(played) << "the video did not play\n" << agent.err();
  EXPECT_TRUE((*played)["error"].is_null()) << played->dump();
  EXPECT_GE((*played)["currentTime"].get<double>(), 1.0) << played->dump();
  EXPECT_NE((*played)["src"].get<std::string>().find("/stream/"), std::string::npos) << played->dump();
  EXPECT_EQ(media_reads(), fetched) << "the player read the media from its source, not the download";
  picture("window-main-ui-video");

  // A page with the command channel can open a session on any file URL; the stream route serves
  // only the library's files and answers any other as missing.
  const auto private_file = dir.path() / "private.webm";
  std::ofstream(private_file) << "the user's own";
  const auto statuses = probe.evaluate(
      "const status = async (url) => {\n"
      "  const stream = await window.__AGENT_SHELL__.invoke('open_video_stream', { url });\n"
      "  return (await fetch(stream, { headers: { range: 'bytes=0-3' } })).status;\n"
      "};\n"
      "return [await status('file://" +
      private_file.string() + "'), await status('" + records[0].url + "')];");
  ASSERT_TRUE(statuses) << agent.err();
  EXPECT_EQ(statuses->dump(), "[404,206]") << agent.err();

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  const auto status = agent.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running after the signal";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << agent.err();
}

}  // namespace
