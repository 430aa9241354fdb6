// Which pages are the agent's own, downloads and the close task.

#include <algorithm>
#include <fstream>
#include <regex>
#include <string_view>

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"
#include "exit/close_windows.hpp"
#include "fake_playback.hpp"
#include "i18n/ui_locale.hpp"
#include "json/json.hpp"
#include "json/value.hpp"
#include "links/updater_commands.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "test_support/read_file.hpp"
#include "test_support/start.hpp"
#include "test_support/temp_dir.hpp"
#include "webview/downloads.hpp"
#include "webview/navigation_policy.hpp"
#include "webview/own_load.hpp"
#include "webview/page_origins.hpp"
#include "webview/player_bridge.hpp"
#include "webview/top_frame_rules.hpp"
#include "webview/trusted_origins.hpp"

namespace desktop {
namespace {

TEST(TrustedOrigins, OnlyTheLocalServersOriginsAreTheAgentsOwn) {
  TrustedOrigins own({"http://localhost:5225/", "https://local.agent.test:5226/"}, {});
  EXPECT_TRUE(own.is_own("http://localhost:5225/index.html"));
  EXPECT_TRUE(own.is_own("http://localhost:5225/player/?a=1#x"));
  EXPECT_TRUE(own.is_own("https://local.agent.test:5226/"));
  EXPECT_FALSE(own.is_own("http://localhost:5226/"));
  EXPECT_FALSE(own.is_own("http://127.0.0.1:5225/"));
  EXPECT_FALSE(own.is_own("https://localhost:5225/"));
  EXPECT_FALSE(own.is_own("https://evil.example/"));
  EXPECT_FALSE(own.is_own("file:///etc/passwd"));
  EXPECT_FALSE(own.is_own("about:blank"));
  EXPECT_FALSE(own.is_own(""));
}

// The one list: the agent's servers exact to the port, the service's sites exact to the origin.
TEST(TrustedOrigins, OwnServersAndServiceSitesByExactOrigin) {
  const TrustedOrigins trusted({"http://localhost:5225/", "https://local.agent.test:5226/", "not a url"},
                               origin_list(" https://www.site.test , https://cdn.site.test:8443/x,,data:x"));
  EXPECT_EQ(trusted.own(),
            (std::vector<std::string>{"http://localhost:5225", "https://local.agent.test:5226"}));
  EXPECT_EQ(trusted.sites(),
            (std::vector<std::string>{"https://www.site.test", "https://cdn.site.test:8443"}));
  EXPECT_EQ(trusted.all(), (std::vector<std::string>{"http://localhost:5225", "https://local.agent.test:5226",
                                                     "https://www.site.test", "https://cdn.site.test:8443"}));
  // An Origin header names one of them as listed, or none.
  for (const auto& [origin, listed] :
       std::initializer_list<std::pair<const char*, bool>>{{"http://localhost:5225", true},
                                                           {"https://cdn.site.test:8443", true},
                                                           {"http://localhost:5225/", false},
                                                           {"HTTP://localhost:5225", false},
                                                           {"https://www.site.test:443", false},
                                                           {"http://localhost:5226", false},
                                                           {"null", false},
                                                           {"", false}}) {
    EXPECT_EQ(trusted.lists(origin), listed) << origin;
  }
  struct Case {
    const char* url;
    bool own;
    bool site;
  };
  const Case cases[] = {
      {"http://localhost:5225/index.html", true, false},
      {"http://LOCALHOST:5225/x", true, false},
      {"https://local.agent.test:5226/tessaro/", true, false},
      {"https://www.site.test/watch?v=1", false, true},
      {"https://www.site.test:443/", false, true},
      {"https://cdn.site.test:8443/a", false, true},
      {"https://cdn.site.test/a", false, false},
      {"http://www.site.test/", false, false},
      {"https://www.site.test.evil.test/", false, false},
      {"https://evil.test/?https://www.site.test", false, false},
      {"https://www.site.test@evil.test/", false, false},
      {"http://localhost:5226/", false, false},
      {"http://localhost/", false, false},
      {"blob:http://localhost:5225/6d1f", true, false},
      {"data:text/html,x", false, false},
      {"about:blank", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trusted.is_own(c.url), c.own) << c.url;
    EXPECT_EQ(trusted.is_site(c.url), c.site) << c.url;
    EXPECT_EQ(trusted.is_trusted(c.url), c.own || c.site) << c.url;
  }
  // The build's list reads the same way.
  EXPECT_EQ(build_site_origins(), origin_list(build_settings::kServiceSiteOrigins));
}

// Where a page may take its window: the top-level document checked once it answers, new windows
// and Ctrl clicks before anything loads.
TEST(NavigationPolicy, ForeignPagesGoToTheBrowserFramesLoadAnything) {
  const TrustedOrigins trusted({"http://localhost:5225/"}, {"https://www.site.test"});
  constexpr auto kFollow = NavigationVerdict::kFollow;
  constexpr auto kBrowser = NavigationVerdict::kHandToBrowser;
  constexpr auto kRefuse = NavigationVerdict::kRefuse;
  struct Case {
    const char* url;
    NavigationVerdict plain;      // a navigation of the window or of one of its frames
    NavigationVerdict window;     // target="_blank", window.open
    NavigationVerdict elsewhere;  // Ctrl, Shift or middle click
    NavigationVerdict document;   // the window's top-level document answers from here
  };
  const Case cases[] = {
      {"http://localhost:5225/popup.html", kFollow, kFollow, kFollow, kFollow},
      {"https://www.site.test/watch", kFollow, kFollow, kFollow, kFollow},
      {"https://evil.test/", kFollow, kBrowser, kBrowser, kBrowser},
      {"http://localhost:5226/", kFollow, kBrowser, kBrowser, kBrowser},
      {"http://127.0.0.1:5225/", kFollow, kBrowser, kBrowser, kBrowser},
      {"mailto:a@b.test", kBrowser, kBrowser, kBrowser, kBrowser},
      {"tel:+100", kBrowser, kBrowser, kBrowser, kBrowser},
      {"about:blank", kFollow, kFollow, kFollow, kRefuse},
      {"file:///etc/passwd", kFollow, kRefuse, kFollow, kRefuse},
      {"javascript:alert(1)", kFollow, kRefuse, kFollow, kRefuse},
      {"data:text/html,x", kFollow, kRefuse, kFollow, kRefuse},
      {"", kFollow, kRefuse, kFollow, kRefuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(trusted, {.url = c.url}), c.plain) << c.url;
    EXPECT_EQ(navigation_verdict(trusted, {.url = c.url, .new_window = true}), c.window) << c.url;
    EXPECT_EQ(navigation_verdict(trusted, {.url = c.url, .elsewhere = true}), c.elsewhere) << c.url;
    EXPECT_EQ(document_verdict(trusted, c.url), c.document) << c.url;
  }
}

// The agent's pages act on their address: only its own pages, the service's sites and the shell
// may take a window or a frame there, whatever the kind of navigation.
TEST(NavigationPolicy, OnlyTheAgentAndItsSitesTakeAWindowToTheAgentsPages) {
  const TrustedOrigins trusted({"http://localhost:5225/"}, {"https://www.site.test"});
  constexpr auto kFollow = NavigationVerdict::kFollow;
  constexpr auto kRefuse = NavigationVerdict::kRefuse;
  const std::string_view acting = "http://localhost:5225/command/download?url=https%3A%2F%2Fm.test%2Fa.mp4";
  const struct {
    std::optional<std::string_view> from;
    NavigationVerdict verdict;
  } cases[] = {
      {std::nullopt, kFollow},  // the shell's own load
      {"http://localhost:5225/index.html", kFollow},
      {"https://www.site.test/", kFollow},
      {"https://evil.test/", kRefuse},
      {"http://127.0.0.1:5225/", kRefuse},
      {"http://localhost:5226/", kRefuse},
      // No Referer, and not the agent's own load: a page that hid where it is, or a frame of
      // another site that moves an own page's window.
      {"", kRefuse},
  };
  for (const auto& [from, verdict] : cases) {
    const std::string shown(from.value_or("(none)"));
    EXPECT_EQ(navigation_verdict(trusted, {.url = acting, .from = from}), verdict) << shown;
    EXPECT_EQ(navigation_verdict(trusted, {.url = acting, .new_window = true, .from = from}), verdict)
        << shown;
  }
  // Nor a window of the agent's on an empty page or a site's page.
  for (const char* url : {"about:blank", "https://www.site.test/a"}) {
    EXPECT_EQ(navigation_verdict(trusted, {.url = url, .new_window = true, .from = "https://evil.test/"}),
              kRefuse);
    EXPECT_EQ(navigation_verdict(trusted, {.url = url, .new_window = true, .from = ""}), kRefuse);
    EXPECT_EQ(navigation_verdict(trusted, {.url = url, .new_window = true, .from = "https://www.site.test/"}),
              kFollow);
  }
  // Elsewhere the page that asks changes nothing.
  EXPECT_EQ(navigation_verdict(trusted, {.url = "https://www.site.test/a", .from = "https://evil.test/"}),
            kFollow);
  EXPECT_EQ(navigation_verdict(trusted, {.url = "https://evil.test/b", .new_window = true, .from = ""}),
            NavigationVerdict::kHandToBrowser);
  // A click elsewhere on a site's link of an own page, which names no page to other origins, is
  // followed where it was made; one a page of another site asks for is not.
  const std::string_view site_page = "https://www.site.test/a";
  EXPECT_EQ(navigation_verdict(trusted, {.url = site_page, .elsewhere = true, .from = ""}), kFollow);
  EXPECT_EQ(navigation_verdict(trusted, {.url = site_page, .elsewhere = true, .from = "https://evil.test/"}),
            kRefuse);
}

// The shell's load is told by its address, as the engine spells it, once.
TEST(OwnLoad, TakesTheMarkedAddressOnce) {
  const struct {
    const char* marked;
    const char* asked;
    bool taken;
  } cases[] = {
      {"http://localhost:5225/index.html?locale=ko-kr", "http://localhost:5225/index.html?locale=ko-kr",
       true},
      {"http://LOCALHOST:5225/a/../index.html#top", "http://localhost:5225/index.html", true},
      {"http://localhost:5225", "http://localhost:5225/", true},
      {"http://localhost:5225/index.html", "http://localhost:5225/command/download?url=a", false},
      {"http://localhost:5225/index.html", "http://localhost:5226/index.html", false},
      {"http://localhost:5225/index.html?locale=ko-kr", "http://localhost:5225/index.html?locale=en", false},
  };
  for (const auto& c : cases) {
    OwnLoad load;
    load.mark(c.marked);
    EXPECT_EQ(load.take(c.asked), c.taken) << c.marked << " / " << c.asked;
    EXPECT_FALSE(load.take(c.asked)) << "taken twice: " << c.asked;
  }
  // A mark the navigation did not match waits for its own; a later load replaces it.
  OwnLoad load;
  load.mark("http://localhost:5225/updater/index.html");
  EXPECT_FALSE(load.take("http://localhost:5225/index.html"));
  load.mark("http://localhost:5225/index.html");
  EXPECT_FALSE(load.take("http://localhost:5225/updater/index.html"));
  EXPECT_TRUE(load.take("http://localhost:5225/index.html"));
  EXPECT_FALSE(OwnLoad().take("http://localhost:5225/index.html")) << "nothing was marked";
}

// The engine applies the rules in order (a later "ignore-previous-rules" undoes an earlier block);
// their patterns are a subset of ECMAScript's, read here by std::regex.
bool top_document_blocked(const json::Value& rules, const std::string& url) {
  bool blocked = false;
  for (const auto& rule : rules) {
    const auto& trigger = rule.at("trigger");
    EXPECT_EQ(trigger.at("resource-type"), json::Value::array({"document"}));
    EXPECT_EQ(trigger.at("load-context"), json::Value::array({"top-frame"}));
    const std::regex pattern(trigger.at("url-filter").get<std::string>(),
                             std::regex::ECMAScript | std::regex::icase);
    if (!std::regex_search(url, pattern)) continue;
    blocked = rule.at("action").at("type") == "block";
  }
  return blocked;
}

TEST(TopFrameRules, BlockEveryWebPageOutsideTheTrustedOriginsBeforeItIsSent) {
  const TrustedOrigins trusted({"http://127.0.0.1:5225/", "http://[::1]:5225/"}, {"https://www.site.test"});
  const auto rules = json::parse(top_frame_rules(trusted));
  ASSERT_TRUE(rules && rules->is_array()) << top_frame_rules(trusted);
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:5225/", false},
      {"http://127.0.0.1:5225/index.html?a=b", false},
      {"http://[::1]:5225/player/", false},
      {"https://www.site.test/watch", false},
      {"http://127.0.0.1:52250/", true},
      {"http://127.0.0.1:5226/", true},
      {"http://127a0a0a1:5225/", true},
      {"http://127.0.0.1.evil.test:5225/", true},
      {"https://127.0.0.1:5225/", true},
      {"http://www.site.test/", true},
      {"https://www.site.test.evil.test/", true},
      {"https://wwwxsite.test/", true},
      {"https://evil.test/?u=http://127.0.0.1:5225/", true},
      {"HTTPS://EVIL.TEST/", true},
      {"about:blank", false},
      {"data:text/html,x", false},
  };
  for (const auto& [url, blocked] : cases) EXPECT_EQ(top_document_blocked(*rules, url), blocked) << url;
}

TEST(PageOrigins, NewWindowsOpenWebPagesOnly) {
  for (const char* url : {"https://a.example/x?y", "http://localhost:1/", "about:blank"}) {
    EXPECT_TRUE(may_open_in_new_window(url)) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "ftp://a/", "x", "about:config"}) {
    EXPECT_FALSE(may_open_in_new_window(url)) << url;
  }
  EXPECT_EQ(marked_user_agent("Mozilla/5.0 (X11)", "tok"), "Mozilla/5.0 (X11) Tessaro/tok");
}

class RecordingUi : public DownloadUi {
 public:
  bool run_script(const std::string& script) override {
    scripts.push_back(script);
    return true;
  }
  void show_error(const std::string& title, const std::string& message) override {
    dialogs.push_back("error " + title + ": " + message);
  }
  void ask(const std::string& title, const std::string& message,
           std::function<void(bool)> answered) override {
    dialogs.push_back("ask " + title + ": " + message);
    answered(answer);
  }
  std::expected<void, std::string> open_file(const std::filesystem::path& path) override {
    opened.push_back(path);
    if (!std::filesystem::exists(path)) return std::unexpected(std::string("missing"));
    return {};
  }
  bool answer = true;
  std::vector<std::string> scripts;
  std::vector<std::string> dialogs;
  std::vector<std::filesystem::path> opened;
};

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_locale("en");
    std::filesystem::create_directories(temp.path() / "tmp");
    std::filesystem::create_directories(temp.path() / "Downloads");
  }
  TempDir temp;
  RecordingUi ui;
  DownloadHandler handler{ui, temp.path() / "tmp",
                          [this] { return std::optional(temp.path() / "Downloads"); }};
};

TEST_F(Downloads, AFinishedDownloadMovesToDownloadsWithoutReplacingAFile) {
  write(temp.path() / "tmp" / "a.txt", "the page's name in the folder");
  auto destination = handler.requested("https://x/a.txt", "/home/u/Downloads/a.txt");
  ASSERT_TRUE(destination);
  // A file of the agent's own name in the private folder, whatever the page called it.
  EXPECT_EQ(destination->parent_path(), temp.path() / "tmp");
  EXPECT_EQ(destination->filename().string().find("a.txt"), std::string::npos) << *destination;
  EXPECT_FALSE(std::filesystem::exists(*destination));
  EXPECT_EQ(test_support::read_file(temp.path() / "tmp" / "a.txt"), "the page's name in the folder");
  EXPECT_EQ(ui.scripts, std::vector<std::string>{"vantelo.showToast(\"Download Started\", 1000);"});

  write(*destination, "new");
  write(temp.path() / "Downloads" / "a.txt", "the user's own");
  handler.finished("https://x/a.txt", std::nullopt, true);
  EXPECT_EQ(test_support::read_file(temp.path() / "Downloads" / "a.txt"), "the user's own");
  EXPECT_EQ(test_support::read_file(temp.path() / "Downloads" / "a (1).txt"), "new");
  EXPECT_FALSE(std::filesystem::exists(*destination));
  EXPECT_EQ(ui.dialogs,
            std::vector<std::string>{"ask Download Finished: Would you like to open the downloaded file?"});
  EXPECT_EQ(ui.opened, std::vector<std::filesystem::path>{temp.path() / "Downloads" / "a (1).txt"});
}

// The running downloads go to a folder only the user may enter, under names the page cannot steer;
// the page's plain file name is used in Downloads only.
TEST_F(Downloads, RunningDownloadsStayInAPrivateFolderUnderTheAgentsNames) {
  const auto folder = temp.path() / "data" / "page-downloads";
  DownloadHandler fresh{ui, folder, [this] { return std::optional(temp.path() / "Downloads"); }};
  std::vector<std::filesystem::path> running;
  for (const char* proposed : {"/d/report.txt", "/d/../../etc/report.txt", "/d/report.txt"}) {
    auto destination = fresh.requested(std::string("https://x/") + std::to_string(running.size()), proposed);
    ASSERT_TRUE(destination) << proposed;
    EXPECT_EQ(destination->parent_path(), folder);
    EXPECT_EQ(destination->filename().string().find("report"), std::string::npos);
    running.push_back(*destination);
  }
  EXPECT_NE(running[0], running[2]);  // the same name twice: two files
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  for (std::size_t i = 0; i < running.size(); ++i) {
    write(running[i], "file " + std::to_string(i));
    fresh.finished("https://x/" + std::to_string(i), running[i], true);
  }
  EXPECT_EQ(test_support::read_file(temp.path() / "Downloads" / "report.txt"), "file 0");
  EXPECT_EQ(test_support::read_file(temp.path() / "Downloads" / "report (1).txt"), "file 1");
  EXPECT_EQ(test_support::read_file(temp.path() / "Downloads" / "report (2).txt"), "file 2");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Downloads, NamesThatAreNoFileNamesKeepTheProposalAndWriteNothing) {
  logging::CaptureForTest logs;
  for (const char* proposed : {"", "/a/..", "/a/.", "/"}) {
    EXPECT_EQ(handler.requested("https://x/", proposed), std::nullopt) << proposed;
  }
  EXPECT_EQ(logs.records("agent_app", logging::Level::Error).size(), 4u);
  handler.finished("https://x/", std::nullopt, true);  // never recorded: nothing happens
  EXPECT_TRUE(ui.dialogs.empty());
}

TEST_F(Downloads, FailuresShowTheirDialogsInTheUiLanguage) {
  set_ui_locale("ko-kr");
  handler.finished("https://x/a", std::nullopt, false);
  const auto missing = temp.path() / "tmp" / "gone.bin";
  handler.finished("https://x/b", missing, true);
  const auto program = temp.path() / "tmp" / "run.sh";
  write(program, "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  handler.finished("https://x/run.sh", program, true);
  EXPECT_EQ(ui.dialogs, (std::vector<std::string>{
                            "error 오류: Failed to download the file.",
                            "error 오류: Failed to download the file.",
                            "ask 다운로드 완료: 다운로드한 파일을 열겠습니까?",
                            "error 오류: 파일을 열 수 없습니다.",
                        }));
  set_ui_locale("en");
}

// A finished file that cannot be put into Downloads (no folder, or the copy fails) is never
// offered as finished: the error shows, and the file leaves the private folder.
TEST_F(Downloads, AFileThatCannotReachDownloadsIsRemovedWithTheError) {
  const auto nowhere = temp.path() / "no-such-folder";
  const struct {
    const char* what;
    std::optional<std::filesystem::path> downloads;
  } cases[] = {{"no Downloads folder", std::nullopt}, {"the copy fails", nowhere}};
  for (const auto& c : cases) {
    RecordingUi seen;
    DownloadHandler fresh{seen, temp.path() / "tmp", [&c] { return c.downloads; }};
    auto destination = fresh.requested("https://x/report", "/d/report.txt");
    ASSERT_TRUE(destination) << c.what;
    write(*destination, "downloaded");
    fresh.finished("https://x/report", std::nullopt, true);
    EXPECT_EQ(seen.dialogs, std::vector<std::string>{"error Error: Failed to download the file."}) << c.what;
    EXPECT_TRUE(seen.opened.empty()) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "tmp")) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "Downloads"));
}

// A free name beside the user's files always fits the file system: the stem gives way to the
// number and the extension, never inside a character.
TEST_F(Downloads, AFreeNameBesideTheUsersFilesFitsTheFileSystem) {
  const auto folder = temp.path() / "Downloads";
  std::string korean;
  while (korean.size() + 3 <= 251) korean += "가";  // 249 bytes
  const std::string long_extension = "." + std::string(300, 'e');
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"a.txt", "a (1).txt"},
      {std::string(251, 'x') + ".txt", std::string(247, 'x') + " (1).txt"},
      {korean + ".txt", korean.substr(0, 246) + " (1).txt"},
      {"a" + long_extension, ("a" + long_extension).substr(0, 251) + " (1)"},
  };
  const auto source = temp.path() / "tmp" / "finished.part";
  write(source, "downloaded");
  for (const auto& c : cases) {
    const auto first = copy_to_free_name(source, folder, c.name);
    ASSERT_TRUE(first) << c.name.substr(0, 20) << ": " << first.error().message();
    EXPECT_LE(first->filename().string().size(), 255u) << c.name.substr(0, 20);
    const auto next = copy_to_free_name(source, folder, c.name);
    ASSERT_TRUE(next) << c.name.substr(0, 20);
    EXPECT_EQ(*next, folder / c.expected) << c.name.substr(0, 20);
    EXPECT_EQ(test_support::read_file(*next), "downloaded") << c.name.substr(0, 20);
  }
}

// Whatever already has the download's name in Downloads (a link that points nowhere yet, a link
// to a file elsewhere, a folder) stays as it is, and nothing is written through it: the file
// gets the next free name.
TEST_F(Downloads, AFinishedDownloadNeverWritesThroughWhatHoldsItsName) {
  const auto downloads = temp.path() / "Downloads";
  const auto elsewhere = temp.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  write(elsewhere / "kept.txt", "the user's own");
  std::filesystem::create_symlink(elsewhere / "made-through-link.txt", downloads / "dangling.txt");
  std::filesystem::create_symlink(elsewhere / "kept.txt", downloads / "linked.txt");
  std::filesystem::create_directories(downloads / "folder.txt");
  for (const std::string name : {"dangling.txt", "linked.txt", "folder.txt"}) {
    const std::string url = "https://x/" + name;
    auto destination = handler.requested(url, "/d/" + name);
    ASSERT_TRUE(destination) << name;
    write(*destination, "downloaded " + name);
    handler.finished(url, std::nullopt, true);
    const auto stem = std::filesystem::path(name).stem().string();
    EXPECT_EQ(test_support::read_file(downloads / (stem + " (1).txt")), "downloaded " + name) << name;
    EXPECT_EQ(ui.opened.back(), downloads / (stem + " (1).txt")) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "made-through-link.txt"));
  EXPECT_EQ(test_support::read_file(elsewhere / "kept.txt"), "the user's own");
  EXPECT_EQ(std::filesystem::read_symlink(downloads / "dangling.txt"), elsewhere / "made-through-link.txt");
  EXPECT_TRUE(std::filesystem::is_directory(downloads / "folder.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(downloads / "folder.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "tmp"));
}

// The files of downloads a crashed run left are removed; nothing else in the folder is.
TEST_F(Downloads, UnfinishedDownloadsOfAnEarlierRunAreRemoved) {
  const auto folder = temp.path() / "tmp";
  write(folder / "0b7e1f6a-5d8c-4e0b-9a51-3c2f8e4d7a10.part", "half");
  write(folder / "other.part", "half");
  write(folder / "notes.txt", "not a download");
  std::filesystem::create_directories(folder / "kept.d");
  remove_unfinished_downloads(folder);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"kept.d", "notes.txt"}));
  remove_unfinished_downloads(temp.path() / "missing");  // no folder yet: nothing to do
}

TEST_F(Downloads, AProgramIsNeverStartedByOpeningIt) {
  const auto program = temp.path() / "tmp" / "run.sh";
  write(program, "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  handler.finished("https://x/run.sh", program, true);
  EXPECT_TRUE(ui.opened.empty());
  EXPECT_EQ(ui.dialogs.back(), "error Error: Failed to open the file.");
}

// The pages are built with the build's settings: the built-in player-bridge script's relay takes
// frames of the service's site origins that the local server admits.
TEST(PlayerBridge, TheRelayTakesTheServiceSiteOriginsOfTheBuild) {
  const auto script = player_bridge_script();
  if (script.empty()) GTEST_SKIP() << "the pages were not built before configuring (./dev test builds them)";
  std::string_view origins = build_settings::kServiceSiteOrigins;
  while (!origins.empty()) {
    const auto comma = origins.find(',');
    auto origin = origins.substr(0, comma);
    origins = comma == std::string_view::npos ? std::string_view() : origins.substr(comma + 1);
    while (!origin.empty() && origin.front() == ' ') origin.remove_prefix(1);
    while (!origin.empty() && origin.back() == ' ') origin.remove_suffix(1);
    if (origin.empty()) continue;
    EXPECT_NE(script.find(origin), std::string::npos) << origin << " is not among the relay's origins";
  }
}

// The shell's page API takes the window's values where its script has the placeholders, once
// each: a label that names another placeholder stays the label, and a script without one of
// them is not run at all.
TEST(ShellScripts, TakeTheWindowsValuesInPlaceOfTheirPlaceholders) {
  if (shell_script("/page-api.js").empty()) GTEST_SKIP() << "the pages were not built before configuring";
  const auto script =
      shell_script("/page-api.js", {{"__AGENT_SHELL_LABEL__", R"("__AGENT_TRUSTED_ORIGINS__")"},
                                    {"__AGENT_TRUSTED_ORIGINS__", R"(["http://localhost:1"])"}});
  EXPECT_NE(script.find(R"(const label = "__AGENT_TRUSTED_ORIGINS__";)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(const trusted = ["http://localhost:1"];)"), std::string::npos) << script;
  EXPECT_EQ(shell_script("/page-api.js", {{"__AGENT_CHANNEL__", "x"}}), "");
}

// The script the shell runs when the user closes the main window dispatches the event that the
// page API hands to its close listeners.
TEST(ShellScripts, TheCloseRequestIsTheEventThePageApiListensFor) {
  const auto api = shell_script("/page-api.js");
  if (api.empty()) GTEST_SKIP() << "the pages were not built before configuring";
  const auto close = shell_script("/close-requested.js");
  std::smatch dispatched;
  ASSERT_TRUE(
      std::regex_search(close, dispatched, std::regex(R"(dispatchEvent\(new CustomEvent\('([^']+)'\)\))")))
      << close;
  const std::string listened = "document.addEventListener('" + dispatched[1].str() + "'";
  EXPECT_NE(api.find(listened), std::string::npos) << listened;
}

// Each download step of an update reaches the updater page as its declaration writes it, handed
// to the page API's receiver.
TEST(ShellScripts, HandTheUpdaterPageEachDownloadEvent) {
  const std::pair<UpdateEvent, std::string> cases[] = {
      {update_event::Started{102400}, R"({"event":"Started","data":{"contentLength":102400}})"},
      {update_event::Started{std::nullopt}, R"({"event":"Started","data":{"contentLength":null}})"},
      {update_event::Progress{16384}, R"({"event":"Progress","data":{"chunkLength":16384}})"},
      {update_event::Finished{}, R"({"event":"Finished"})"},
  };
  for (const auto& [event, text] : cases) EXPECT_EQ(json::to_string(event), text);
  if (shell_script("/updater-api.js").empty()) GTEST_SKIP() << "the pages were not built before configuring";
  for (const auto& [event, text] : cases) {
    const auto script = updater_event_script(event);
    EXPECT_NE(script.find("window.__AGENT_UPDATER_EVENT__?.(" + text + ");"), std::string::npos) << script;
  }
}

TEST(DownloadToast, TheTextIsAScriptLiteral) {
  EXPECT_EQ(toast_script("it's \"x\"\n</script>"), R"(vantelo.showToast("it's \"x\"\n</script>", 1000);)");
}

class FakeWindows : public ShellWindows {
 public:
  std::vector<std::string> labels() override {
    std::lock_guard lock(mutex);
    return open;
  }
  std::expected<void, std::string> hide(const std::string& label) override {
    std::lock_guard lock(mutex);
    log.push_back("hide " + label);
    if (label == "broken") return std::unexpected(std::string("window gone"));
    return {};
  }
  std::expected<void, std::string> destroy(const std::string& label) override {
    std::lock_guard lock(mutex);
    log.push_back("destroy " + label);
    return {};
  }
  std::mutex mutex;
  std::vector<std::string> open{"main", "broken", "updater"};
  std::vector<std::string> log;
};

TEST(CloseTask, HidesEveryWindowThenDestroysEveryWindowListedAfterTheGrace) {
  logging::CaptureForTest logs;
  FakeWindows windows;
  auto task = start(close_windows_task(windows, std::chrono::milliseconds(50)));
  // A window opened during the grace period goes with the others.
  while (true) {
    std::lock_guard lock(windows.mutex);
    if (windows.log.size() == 3) {
      windows.open.push_back("popup_1");
      break;
    }
  }
  task.get();
  EXPECT_EQ(windows.log, (std::vector<std::string>{"hide main", "hide broken", "hide updater", "destroy main",
                                                   "destroy broken", "destroy updater", "destroy popup_1"}));
  auto errors = logs.records("agent_app", logging::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].field("e"), "\"window gone\"");
}

class StuckPlayback : public testing::FakePlayback {
 public:
  boost::asio::awaitable<void> close_all_sessions() override {
    co_await runtime::sleep(std::chrono::hours(1));
  }
};

TEST(CloseTask, TheExitWaitForSessionsIsBounded) {
  testing::FakePlayback quick;
  EXPECT_TRUE(close_sessions_at_exit(quick, std::chrono::seconds(5)));
  EXPECT_EQ(quick.recorded(), std::vector<std::string>{"close_all_sessions"});
  StuckPlayback stuck;
  EXPECT_FALSE(close_sessions_at_exit(stuck, std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace desktop
