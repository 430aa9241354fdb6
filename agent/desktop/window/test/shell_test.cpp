// The desktop shell as a person and its pages meet it: one instance, the hidden main window on
// the local server with the marked user agent, the page commands from a real page, and the exit.

#include "shell_fixture.hpp"

namespace shell_test {
namespace {

using namespace std::chrono_literals;

// Plays a stream address of the secure-vod scheme and posts how far it got.
const std::string kVideoPage = shell_page("video.html");

// Holds the player page in a frame, shows the window, and takes the frame away (the page
// closes) once the test asks for it at /close-player.
const std::string kPlayerHost = shell_page("player-host.html");

// The agent's page with a frame of another origin.
const std::string kBridgePage = shell_page("bridge.html");

const std::string kBridgeFrame = shell_page("bridge-frame.html");

// Starts the downloads the test hands out at /step/1, /step/2, ... one after another; the page's
// toasts go to /toast.
const std::string kDownloadPage = shell_page("download.html");

// The page API's dialogs, each answered by the test, and the agent's own alert.
const std::string kDialogPage = shell_page("dialog.html");

// The page API's notifications.
const std::string kNotificationPage = shell_page("notification.html");

// Shows the main window, then opens windows of the agent's own pages: one of a named size, one
// of a named position only, one of neither, and one by a link aimed at a new window.
const std::string kOpenWindowsPage = shell_page("open-windows.html");

// A window's page that posts its title and inner size once it has one.
const std::string kSizeReportPage = shell_page("size-report.html");

// Shows the main window and posts that it did.
const std::string kShowPage = shell_page("show.html");

// Shows the main window with one of the agent's message dialogs over it.
const std::string kAlertPage = shell_page("alert.html");

// Asks the shell to start the agent again, when the test says so.
const std::string kRestartPage = shell_page("restart.html");

// Tries the ways a page's script has to send the window, or a window of its own, to a page of
// another site; then opens a window of the agent's own, and says where it is.
const std::string kLeavingPage = shell_page("leaving.html");

// A page of another site: says so to its server whenever it runs.
const std::string kForeignPage = shell_page("foreign.html");

// The agent's page with a frame of another local program (another port of localhost), which calls
// every shell command of the command table and hands its answers to the page.
const std::string kOtherPortHost = shell_page("other-port-host.html");

const std::string kOtherPortPage = shell_page("other-port.html");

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

  // The page's new window: the shell's page API; a page of the agent's own there reads and sends
  // the token as in the main window (it gets the agent's commands in any window too); file: and
  // javascript: windows were refused.
  auto popup = wait_for("/popup");
  ASSERT_TRUE(popup) << first.output();
  auto opened = json::parse(popup->body).value();
  EXPECT_EQ(opened["ua"].get<std::string>(), popup->header("user-agent").value_or("")) << popup->body;
  EXPECT_NE(opened["ua"].get<std::string>().find(" Tessaro/"), std::string::npos) << popup->body;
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
  serve_navigation_page({"/index.html", "/command/streaming", "/command/download", "/command/open"});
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

  stop_cleanly(agent);
}

// A link that names its media needs no resolution: its navigation is ready long before the main
// window's first page is (its load waits for the window's content filter). It reaches that page
// all the same, once, as the page's own navigation request.
TEST_F(Shell, ALinkOfTheFirstStartWaitsForTheMainPage) {
  serve_navigation_page();
  const auto download = deep_links_testing::signed_link(
      "x-vantelo-agent://app.link.test/download?url=https%3A%2F%2Fmedia.test%2Fa.mp4");
  Harness agent(dir, server.port(), {download}, {"SHELL_TEST_LINK_HOST=app.link.test"});
  ASSERT_TRUE(agent.spawned());
  ASSERT_TRUE(wait_navigations(1)) << agent.output();
  EXPECT_EQ(navigations()[0],
            R"({"pathname":"/command/download","search":"?url=https%3A%2F%2Fmedia.test%2Fa.mp4",)"
            R"("hash":"undefined"})");
  // The page the link found is the one the window shows: no other load replaced it.
  ASSERT_TRUE(wait_for("/ready"));
  for (const auto& r : server.requests()) {
    if (r.path == "/ready") {
      EXPECT_EQ(r.body, "/index.html");
    }
  }
  EXPECT_EQ(navigations().size(), 1u);

  stop_cleanly(agent);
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

  stop_cleanly(agent);
}

// The update offered at start in the real updater window: OK downloads and verifies the package
// signed at test time, installs it over the program, closes the sessions and restarts on it.
TEST_F(Shell, TheUpdaterPageInstallsASignedPackageAndTheAgentRestartsOnIt) {
  if (!std::filesystem::exists(UPDATER_PAGE))
    GTEST_SKIP() << "the pages are not built (./dev build builds them)";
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
  if (!std::filesystem::exists(UPDATER_PAGE))
    GTEST_SKIP() << "the pages are not built (./dev build builds them)";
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

  stop_cleanly(agent);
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

  stop_cleanly(agent);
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

  stop_cleanly(agent);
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
      json::parse(
          R"([{"ok":true,"value":true},{"ok":true,"value":false},{"ok":true,"value":null},)"
          R"({"ok":true,"value":null},{"ok":false,"value":"plugin:dialog|open not allowed on this page"}])")
          ->dump());
  EXPECT_EQ(dialogs(), (std::vector<std::string>{"dialog title=Remove text=Remove the selected videos?",
                                                 "dialog title=Vantelo text=Remove them all?",
                                                 "dialog title=Library text=Saved.",
                                                 "dialog title=Vantelo text=Playback ended."}));

  stop_cleanly(agent);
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

  stop_cleanly(agent);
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

  stop_cleanly(agent);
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

  stop_cleanly(agent);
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

  stop_cleanly(agent);
}

// An open link to a page of no site of the service is handed to the default browser: the window
// keeps its page and is never asked to navigate. A page of the service's site still opens there.
TEST_F(Shell, AnOpenLinkToAForeignPageReachesOnlyTheDefaultBrowser) {
  serve_navigation_page();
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

  stop_cleanly(agent);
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
  server.route("/hop", test_http::Reply::redirect(302, foreign + "/foreign.html?by=redirect"));
  server.route("/framed.html", typed(test_http::Reply::text(200, "<!doctype html>"), "text/html"));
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
  EXPECT_EQ(browser_got(5), (std::vector<std::string>{
                                foreign + "/foreign.html?by=blank", foreign + "/foreign.html?by=location",
                                foreign + "/foreign.html?by=open", foreign + "/foreign.html?by=redirect",
                                "mailto:someone@a.example"}))
      << agent.output();
  // The refused pages were never asked for; a frame of the site still loads.
  EXPECT_EQ(requests_to("/foreign.html"), 0u);
  EXPECT_EQ(requests_to("/hop"), 1u);
  EXPECT_EQ(requests_to("/framed.html"), 1u);
  ASSERT_TRUE(wait_for("/popup")) << agent.output();
  EXPECT_TRUE(wait_event("popup title=Popup page")) << read_file(dir / "events.txt");
  EXPECT_EQ(requests_to("/foreign-ran"), 0u);
  EXPECT_FALSE(has_event("popup title=Foreign"));

  stop_cleanly(agent);
}

// A page of another local program (localhost on another port) in a frame of the agent's page
// gets "not allowed" for every command the pages may call.
TEST_F(Shell, APageOfAnotherLocalPortGetsNoCommand) {
  test_http::Server other;
  const std::string other_origin = "http://localhost:" + std::to_string(other.port());
  std::string keys = "[";
  for (const auto& row : desktop::plugin_command_rows())
    keys += (keys.size() > 1 ? ",\"" : "\"") + std::string(row.name) + "\"";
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
  ASSERT_EQ(body.size(), desktop::plugin_command_rows().size()) << answers->body;
  for (const auto& answer : body) {
    const std::string cmd = answer["cmd"].get<std::string>();
    EXPECT_EQ(answer.dump(), json::parse(R"({"cmd":")" + cmd + R"(","ok":false,"value":")" + cmd +
                                         R"( not allowed on this page"})")
                                 ->dump());
  }

  stop_cleanly(agent);
}

// A page of another local program (in a frame of kOtherPortHost) that makes four calls of 64 MiB
// each and a small one.
const std::string kHugeCallsPage = shell_page("huge-calls.html");

// The resident memory of process `pid` in bytes, from /proc.
std::size_t resident_bytes(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Calls far over the bound from a frame of another origin are refused in the frame's own process:
// the window's process never holds them, and its memory stays where it was.
TEST_F(Shell, HugeCallsOfAForeignFrameNeverReachTheWindowsProcess) {
  test_http::Server other;
  const std::string other_origin = "http://localhost:" + std::to_string(other.port());
  auto agent_pid = std::make_shared<std::atomic<pid_t>>(0);
  auto before = std::make_shared<std::atomic<std::size_t>>(0);
  other.route("/other.html", typed(test_http::Reply::text(200, kHugeCallsPage), "text/html"));
  // Asked again until the test knows the process.
  other.route("/before", [agent_pid, before](const test_http::RecordedRequest&) {
    if (agent_pid->load() == 0) return test_http::Reply::text(503, "");
    before->store(resident_bytes(agent_pid->load()));
    return test_http::Reply::text(200, "");
  });
  server.route("/index.html",
               typed(test_http::Reply::text(200, replaced(kOtherPortHost, "OTHER", "'" + other_origin + "'")),
                     "text/html"));
  server.route("/other-port", test_http::Reply::text(200, ""));
  Harness agent(dir, server.port());
  ASSERT_TRUE(agent.spawned());
  agent_pid->store(agent.pid());

  auto answers = wait_for("/other-port");
  ASSERT_TRUE(answers) << agent.output();
  const std::size_t after = resident_bytes(agent.pid());
  const auto body = json::parse(answers->body).value();
  ASSERT_TRUE(body.is_array() && body.size() == 5) << answers->body.substr(0, 2000);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(body[i].dump(),
              R"({"ok":false,"value":"the call is longer than the 262144 bytes a command takes"})");
  }
  EXPECT_EQ(body[4].dump(), R"({"ok":false,"value":"plugin:window|set_title not allowed on this page"})");
  ASSERT_GT(before->load(), 0u);
  // One of the calls held once would be 64 MiB.
  EXPECT_LT(after, before->load() + (32u << 20)) << "from " << before->load() << " to " << after;
  EXPECT_FALSE(has_event("main title=Taken"));

  stop_cleanly(agent);
}

// The agent's page with a frame of another site that saves a file; then it saves a file of its
// own server (step 1), and then it is sent to a file another site answers with (step 2).
const std::string kForeignDownloadPage = shell_page("foreign-download.html");

const std::string kForeignDownloadFrame = shell_page("foreign-download-frame.html");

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

  stop_cleanly(agent);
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

  stop_cleanly(agent);
}

// Shows the window with a clip that has sound, started by nothing but its autoplay attribute,
// and posts how far it got.
const std::string kAutoplayPage = shell_page("autoplay.html");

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

  stop_cleanly(agent);
}

// A title of 20,000,000 characters, through the command and as the document's title; then a
// plain one.
const std::string kLongTitlePage = shell_page("long-title.html");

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
  // A call that long is refused before it is read; one that is not, by its text.
  const std::string too_long = "the call is longer than the 262144 bytes a command takes";
  EXPECT_EQ(body["command"], too_long);
  EXPECT_EQ(body["dialog"], too_long);
  EXPECT_EQ(
      body["text"],
      "invalid args `value` for command `plugin:window|set_title`: a text of 70000 bytes is longer than "
      "the 65536 bytes a command takes");
  EXPECT_TRUE(body["bound"].is_null()) << answers->body;
  EXPECT_TRUE(body["plain"].is_null()) << answers->body;
  EXPECT_TRUE(wait_event("main title=Library bytes=7")) << read_file(dir / "events.txt");
  EXPECT_TRUE(has_event("main title=" + std::string(40, 'z') + " bytes=65536"))
      << read_file(dir / "events.txt");
  EXPECT_TRUE(dialogs().empty());

  stop_cleanly(agent);
}

// Keeps what a page keeps (storage, a cookie, a cache), shows the window and says so.
const std::string kKeepingPage = shell_page("keeping.html");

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
    struct stat info{};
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
}  // namespace shell_test
