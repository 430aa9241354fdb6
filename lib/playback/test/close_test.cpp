/*
 * Exercises the closing of playback sessions, one by one, all at once and at exit, against a fake
 * service, a fake callback server and a URL launcher. The tests script the peers' answers, set up
 * session state by hand, close, and then compare what the peers received, what was logged and what
 * the library stored. Some reports can arrive after a close has returned, so the tests wait for
 * those with eventually before reading them.
 */
#include <gtest/gtest.h>

#include "playback/client.hpp"
#include "runtime/runtime.hpp"
#include "support/fixture.hpp"

namespace playback::test {
namespace {

using L = PlaybackLog;

// Adds to the common fixture an ordered list of steps and a way to open a medium that the library
// already knows.
class CloseTest : public PlaybackTest {
 public:
  // Every step of interest lands here, from whichever peer sees it.
  void record_step(std::string step) {
    // Locked because the recording peers and the test body need not run on the same thread.
    std::lock_guard lock(steps_mutex);
    steps.push_back(std::move(step));
  }
  std::vector<std::string> recorded_steps() {
    std::lock_guard lock(steps_mutex);
    return steps;
  }

 protected:
  // A downloaded medium of app-1/user-1 opened with a configuration naming `return_url`.
  url::Url open_downloaded(service_records::ItemCfg cfg) {
    // The medium must be in the library before it is opened: the test below reads the session's
    // content id without checking that there is one.
    EXPECT_TRUE(run(library().upsert("/films/a.mp4", parse("file:///dl/a.mp4"), std::nullopt,
                                     token(R"({"appId":"app-1","userId":"user-1"})"),
                                     parse("https://media.example/v/dl-a.mp4"))));
    auto stream = run(open_video_stream(
        playback(), service_records::ItemCfg::append_to_url(parse("file:///dl/a.mp4"), cfg)));
    // With the opening report in, the next status report to arrive is the one for the close, which
    // the test reads at index 1.
    EXPECT_TRUE(eventually([&] { return reports("NotifyPlaybackStatus").size() == 1; }));
    return stream;
  }

  std::mutex steps_mutex;
  std::vector<std::string> steps;
};

// The return page opens first, then the position is stored, progress reported, the bookmarks sent
// and, last, the service session deleted.
TEST_F(CloseTest, StepsRunInOrderAndReachTheirPeers) {
  service_records::ItemCfg cfg;
  cfg.return_url = parse("https://app.example/back");
  const auto stream = open_downloaded(cfg);
  auto session = *get_session(playback().sessions(), stream);
  const auto content_id = *session->content_id();

  struct Launcher final : UrlLauncher {
    CloseTest* test;
    explicit Launcher(CloseTest* t) : test(t) {}
    std::expected<void, std::string> launch(const url::Url& url) override {
      // The prefix shows up if the launcher is called on a runtime thread. The expected step has
      // no prefix, so the test also demands that the launch, which may block, happens elsewhere.
      test->record_step(std::string(runtime::on_runtime_thread() ? "on a loop: " : "") + "return page " +
                        std::string(url.href()));
      return {};
    }
  };
  playback().set_url_launcher(std::make_shared<Launcher>(this));
  auto listener = [this](content::ContentEvent event) -> boost::asio::awaitable<void> {
    record_step("content " + std::string(event.name()));
    co_return;
  };
  run(library().add_listener(listener));
  callbacks.script([this](const test_http::RecordedRequest& r) {
    // The body starts with {"type":" which is 9 characters long, so this cuts out the name up to
    // the next quote, for example NotifyPlaybackProgress.
    const auto type = r.body.substr(9, r.body.find('"', 9) - 9);
    // Finish and status reports have no fixed place among the other steps. They are left out here
    // and checked on their own further down.
    if (type != "NotifyPlaybackFinish" && type != "NotifyPlaybackStatus") record_step(type);
    return test_http::Reply::text(200, R"({"result":"Ok"})");
  });
  service.script("/prod/bookmark", [this](const test_http::RecordedRequest& r) {
    record_step(r.method + " bookmark " + r.body);
    return test_http::Reply::text(200, R"({"data":null})");
  });
  service.script("/prod/session/session-1", [this](const test_http::RecordedRequest& r) {
    record_step(r.method + " session");
    return test_http::Reply::text(204, "");
  });

  session->set_duration(Duration::from_secs(100));
  // One run from 0 s at rate 1 that ends at 83.456 s, so play time and watch time both come to
  // 83.456 in the progress report.
  session->add_log({L::Playing{Instant{}, Duration::from_secs(0), 1.0}});
  session->set_current_position(Duration::from_millis(83'456));
  // Stashed bookmarks give the close something to send; without them the PUT step could not be
  // expected.
  session->stash_bookmarks({Bookmark{"A", Duration::from_secs(10)}});

  ASSERT_TRUE(run(close_playback_session(playback(), session->id(), PlaybackFinishReason::UserExited)));

  // The whole list is compared, so an extra, missing or swapped step fails the test.
  EXPECT_EQ(recorded_steps(),
            (std::vector<std::string>{"return page https://app.example/back", "content Updated",
                                      "NotifyPlaybackProgress", R"(PUT bookmark [{"title":"A","pos":10.0}])",
                                      "DELETE session"}));
  EXPECT_EQ(run(library().get(content::ItemId(content_id)))->value().last_played_time,
            Duration::from_millis(83'456));
  // The test itself logged only Playing, so this entry comes from the close.
  EXPECT_TRUE(std::holds_alternative<L::Stopped>(session->logs().back().entry));
  EXPECT_TRUE(session->stashed_bookmarks().empty());
  EXPECT_EQ(reports("NotifyPlaybackProgress")
                    .at(0)
                    .body.find(R"("progress":{"playTime":83.456,"watchTime":83.456})") != std::string::npos,
            true);
  // Two status reports in total: the one from opening and the Stopped one.
  ASSERT_TRUE(eventually([&] { return reports("NotifyPlaybackStatus").size() == 2; }));
  EXPECT_NE(reports("NotifyPlaybackStatus")[1].body.find(R"("status":"Stopped")"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return reports("NotifyPlaybackFinish").size() == 1; }));
  EXPECT_NE(reports("NotifyPlaybackFinish")[0].body.find(R"("reason":"UserExited")"), std::string::npos);
  EXPECT_FALSE(get_session(playback().sessions(), stream)) << "out of the table";
  // The URL still names a session id, but the table no longer has it, so the lookup fails.
  EXPECT_EQ(run(close_video_stream(playback(), stream)).error().to_string(),
            "session not found: " + session->id());
  // This URL has no playback-session key at all and is refused before any lookup.
  EXPECT_EQ(
      run(close_video_stream(playback(), parse("http://localhost:5225/stream/a.mp4"))).error().to_string(),
      "invalid session url - http://localhost:5225/stream/a.mp4");
}

// Pages with http or https are opened and those with other schemes are passed over. The close
// succeeds in both cases.
TEST_F(CloseTest, OnlyWebPagesAreHandedToTheUrlHandler) {
  const std::pair<const char*, bool> cases[] = {
      {"https://app.example/back", true}, {"http://app.example/back", true}, {"file:///etc/passwd", false},
      {"ftp://app.example/x", false},     {"x-vantelo-agent://open", false},
  };
  for (const auto& [page, opened] : cases) {
    service_records::ItemCfg cfg;
    cfg.return_url = parse(page);
    const auto stream =
        run(open_video_stream(playback(), media_with_cfg("https://media.example/v/a.mp4", cfg)));
    // The launcher keeps its pages across the loop, so each case compares the count before and
    // after.
    const auto before = launcher->pages().size();
    ASSERT_TRUE(run(close_video_stream(playback(), stream))) << page;
    EXPECT_EQ(launcher->pages().size() - before, opened ? 1u : 0u) << page;
  }
  // From here on launching fails. The close must still succeed and leave just a warning.
  launcher->fail = true;
  service_records::ItemCfg cfg;
  cfg.return_url = parse("https://app.example/back");
  const auto stream =
      run(open_video_stream(playback(), media_with_cfg("https://media.example/v/a.mp4", cfg)));
  EXPECT_TRUE(run(close_video_stream(playback(), stream)));
  // The log is not cleared within this test, so the single warning also shows that the refused
  // pages above caused none here.
  EXPECT_EQ(logs.records("agent_backend::session", logging::Level::Warn).size(), 1u);
}

// Storing the bookmarks and closing the service session both fail, yet the error handed back is
// the session's. A 404 for the session then counts as closed.
TEST_F(CloseTest, OnlyAFailedServiceSessionCloseReachesTheCaller) {
  const auto stream = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/a.mp4")));
  auto session = *get_session(playback().sessions(), stream);
  session->stash_bookmarks({Bookmark{std::nullopt, Duration::from_secs(3)}});
  // Both answers are server errors with a body cut short, so the status is bad and the text
  // incomplete as well.
  service.script("/prod/bookmark", test_http::Reply::text(500, std::string(1000, 'x')).cut(10));
  service.script("/prod/session/session-1", test_http::Reply::text(500, std::string(1000, 'x')).cut(10));
  auto closed = run(close_video_stream(playback(), stream));
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().is<service_api::SessionApiError>());
  EXPECT_TRUE(session->stashed_bookmarks().empty()) << "the bookmarks are lost, as the ERROR events say";

  const auto stream404 = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/b.mp4")));
  // The second stream opened in this test gets session-2. A service that no longer knows the
  // session has nothing left to close, so the caller sees success and the log a warning.
  service.script("/prod/session/session-2", test_http::Reply::text(404, "no such session"));
  EXPECT_TRUE(run(close_video_stream(playback(), stream404)));
  auto warns = logs.records("drm::session", logging::Level::Warn);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0].message, "Failed to close session: no such session");
}

// Both closes take the session out of the table, which hands it to one of them; the other is told
// that it was not found.
TEST_F(CloseTest, TwoRacingClosesRunOnce) {
  // Which task comes first can differ from run to run, so the race is repeated.
  for (int round = 0; round < 5; ++round) {
    const auto stream = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/a.mp4")));
    const auto id = *playback_session_id(stream);
    auto a = runtime::spawn(close_playback_session(playback(), id, PlaybackFinishReason::Ended));
    auto b = runtime::spawn(close_playback_session(playback(), id, PlaybackFinishReason::Ended));
    // The outer result belongs to the joined task and is unwrapped here; the inner one is what the
    // close returned.
    auto ra = *run(a.join());
    auto rb = *run(b.join());
    // The results must differ: two successes would mean a double close, two failures a session
    // that nobody closed.
    EXPECT_NE(ra.has_value(), rb.has_value());
    const auto& lost = ra ? rb : ra;
    ASSERT_FALSE(lost);
    EXPECT_TRUE(lost.error().is<SessionError::SessionNotFound>());
  }
  // One close per round reached the service, so the losing call did not send a second one.
  EXPECT_EQ(service.closed_sessions().size(), 5u);
}

// Covers three kinds of session: bookmarks kept by the service, bookmarks kept by the callback
// server, and a plain URL opened without a configuration. The first two also run against failing
// servers, where they behave differently.
TEST_F(CloseTest, BookmarksThroughTheServiceOrTheCallbackServer) {
  // The second mark has no title and lies at 2 s and 500000000 ns, so the JSON must show null and
  // 2.5.
  const std::vector<Bookmark> marks{{"A", Duration::from_secs(1)}, {std::nullopt, Duration{2, 500'000'000}}};
  const auto by_service = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/a.mp4")));
  ASSERT_TRUE(run(client().update_bookmarks(by_service, marks)));
  EXPECT_EQ(service.stored_bookmarks("prod"), R"([{"title":"A","pos":1.0},{"title":null,"pos":2.5}])");
  EXPECT_EQ(run(client().get_bookmarks(by_service)).value(), marks);
  // An empty list is sent like any other and replaces what was stored; it does not mean that there
  // is nothing to do.
  ASSERT_TRUE(run(client().update_bookmarks(by_service, {})));
  EXPECT_EQ(service.stored_bookmarks("prod"), "[]");

  service_records::ItemCfg cfg;
  cfg.use_bookmark_callback = true;
  const auto by_callback =
      run(open_video_stream(playback(), media_with_cfg("https://media.example/v/b.mp4?z=1", cfg)));
  // The medium was opened with "?z=1", but the reported mediaUrl ends before the query.
  ASSERT_TRUE(run(client().update_bookmarks(by_callback, marks)));
  EXPECT_EQ(
      reports("UpdateBookmarks").at(0).body,
      R"({"type":"UpdateBookmarks","appId":"app-1","userId":"user-1","userData":null,"sessionId":"session-2",)"
      R"("mediaUrl":"https://media.example/v/b.mp4","bookmarks":[{"title":"A","pos":1.0},{"title":null,"pos":2.5}]})");
  EXPECT_EQ(run(client().get_bookmarks(by_callback)).value(), marks);
  EXPECT_EQ(
      reports("GetBookmarks").at(0).body,
      R"({"type":"GetBookmarks","appId":"app-1","userId":"user-1","userData":null,"sessionId":"session-2",)"
      R"("mediaUrl":"https://media.example/v/b.mp4"})");

  // Both sessions' Started reports are in before the callback server goes down: only the two
  // bookmark calls below may fail.
  ASSERT_TRUE(eventually([&] { return reports("NotifyPlaybackStatus").size() == 2; }));
  callbacks.script(test_http::Reply::text(500, "down"));
  // Cleared so that the counts below cover just the calls made after this line.
  logs.clear();
  EXPECT_TRUE(run(client().update_bookmarks(by_callback, marks))) << "the callback channel logs and goes on";
  // A failed read through the callback server looks like an empty list to the caller; only the log
  // tells the difference.
  EXPECT_EQ(run(client().get_bookmarks(by_callback)).value(), std::vector<Bookmark>{});
  EXPECT_EQ(logs.records("agent_backend::session", logging::Level::Error).size(), 2u);

  // The service channel hands its failure on to the caller, and logs it once for the session and
  // once for the client.
  service.script("/prod/bookmark",
                 test_http::Reply::text(401, R"({"error":{"name":"Unauthorized","message":"M"}})"));
  logs.clear();
  auto got = run(client().get_bookmarks(by_service));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), AgentError::unauthorized("M"));
  EXPECT_EQ(logs.records("agent_backend::session", logging::Level::Error).size(), 1u);
  EXPECT_EQ(logs.records("agent_backend::client", logging::Level::Error).size(), 1u);

  const auto anonymous = run(open_video_stream(playback(), parse("https://media.example/v/free.mp4")));
  // Stashed first, so that the empty stash below proves that the update cleared it.
  ASSERT_TRUE(client().stash_bookmarks(anonymous, marks));
  EXPECT_TRUE(run(client().update_bookmarks(anonymous, marks)));
  EXPECT_TRUE((*get_session(playback().sessions(), anonymous))->stashed_bookmarks().empty());
  EXPECT_EQ(run(client().get_bookmarks(anonymous)).value(), std::vector<Bookmark>{});
}

// Closing everything at once uses the reason UserExited, and with peers that answer it logs no
// warning under agent_app.
TEST_F(CloseTest, CloseAllClosesEverySessionWithUserExited) {
  const auto a = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/a.mp4")));
  const auto b = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/b.mp4")));
  for (const auto& stream : {a, b})
    (*get_session(playback().sessions(), stream))->set_duration(Duration::from_secs(60));
  run(close_all_sessions(playback()));
  EXPECT_EQ(playback().sessions().size(), 0u);
  EXPECT_EQ(service.closed_sessions().size(), 2u);
  ASSERT_TRUE(eventually([&] { return reports("NotifyPlaybackFinish").size() == 2; }));
  for (const auto& r : reports("NotifyPlaybackFinish"))
    EXPECT_NE(r.body.find(R"("reason":"UserExited")"), std::string::npos);
  EXPECT_TRUE(logs.records("agent_app", logging::Level::Warn).empty());
}

// When the time limit runs out, the exit returns with what is still open, saves the undelivered
// runs to files and logs one warning naming the sessions.
TEST_F(CloseTest, TheExitGivesUpInTimeAndSaysOnWhat) {
  const auto a = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/a.mp4")));
  const auto b = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/b.mp4")));
  for (const auto& stream : {a, b})
    (*get_session(playback().sessions(), stream))->set_duration(Duration::from_secs(60));
  // Answers take 3 s against a limit of 500 ms. The bound of 2.5 s below is shorter than a single
  // answer, so waiting for even one of them fails the test.
  callbacks.script(test_http::Reply::text(200, R"({"result":"Ok"})").delay_head(3s));

  const auto started = std::chrono::steady_clock::now();
  auto outcome = run(close_all_at_exit(playback(), 500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << "the 3 s answers are not waited for";
  EXPECT_FALSE(outcome.sessions_left.empty());
  EXPECT_GT(outcome.report_tasks_left, 0u);
  EXPECT_EQ(outcome.logs_saved, 2u) << "both runs wait in their files for the next start";
  EXPECT_TRUE(std::filesystem::exists(logs_dir() / "user-1_app-1_https___media.example_v_a.mp4.off"));
  EXPECT_TRUE(std::filesystem::exists(logs_dir() / "user-1_app-1_https___media.example_v_b.mp4.off"));
  // Sessions that were given up on have left the table too.
  EXPECT_EQ(playback().sessions().size(), 0u);
  const auto warns = logs.records("agent_app", logging::Level::Warn);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0].message, "gave up waiting for playback sessions at exit");
  EXPECT_NE(warns[0].field("sessions")->find(outcome.sessions_left.front()), std::string::npos);
}

// Positions must reach the library even when the close of their session is cut off, so storing
// them cannot depend on the callback server's answer.
TEST_F(CloseTest, TheExitStoresEveryPositionEvenOfSessionsItGivesUpOn) {
  const std::string token_text = token(R"({"appId":"app-1","userId":"user-1"})");
  std::vector<std::pair<std::int64_t, Duration>> expected;  // content id, position
  for (const char* name : {"a", "b"}) {
    const std::string file = std::string("file:///dl/") + name + ".mp4";
    ASSERT_TRUE(
        run(library().upsert(std::string("/films/") + name + ".mp4", parse(file), std::nullopt, token_text,
                             parse(std::string("https://media.example/v/dl-") + name + ".mp4"))));
    auto session =
        *get_session(playback().sessions(), run(open_video_stream(playback(), media_with_cfg(file))));
    // Two different positions, 12 s and 34 s, so that one stored under the wrong content id is
    // noticed.
    const auto position = Duration::from_millis(name[0] == 'a' ? 12'000 : 34'000);
    session->set_duration(Duration::from_secs(60));
    session->set_current_position(position);
    expected.emplace_back(*session->content_id(), position);
  }
  // Each close waits on its progress report: the limit cuts off the second one.
  callbacks.script(test_http::Reply::text(200, R"({"result":"Ok"})").delay_head(3s));

  auto outcome = run(close_all_at_exit(playback(), 500ms));
  // Confirms that the limit really struck; otherwise the checks below would prove nothing about
  // abandoned sessions.
  EXPECT_FALSE(outcome.sessions_left.empty());
  for (const auto& [id, position] : expected)
    EXPECT_EQ(run(library().get(content::ItemId(id)))->value().last_played_time, position) << id;
}

// The counterpart to giving up: answers after 200 ms fit well into a limit of 5 s, so nothing is
// left over and no warning is logged.
TEST_F(CloseTest, TheExitWaitsForReportTasks) {
  const auto a = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/a.mp4")));
  (*get_session(playback().sessions(), a))->set_duration(Duration::from_secs(60));
  callbacks.script(test_http::Reply::text(200, R"({"result":"Ok"})").delay_head(200ms));
  auto outcome = run(close_all_at_exit(playback(), 5s));
  EXPECT_TRUE(outcome.sessions_left.empty());
  EXPECT_EQ(outcome.report_tasks_left, 0u);
  // Read at once and without eventually, because the exit must have waited for the report before
  // it returned.
  EXPECT_EQ(reports("NotifyPlaybackFinish").size(), 1u) << "delivered before the exit returned";
  EXPECT_TRUE(logs.records("agent_app", logging::Level::Warn).empty());
}

}  // namespace
}  // namespace playback::test
