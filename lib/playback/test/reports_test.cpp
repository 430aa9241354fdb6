/*
 * Checks what a session reports while it plays and when it finishes, and what becomes of a finish
 * that cannot be delivered. Progress is sent within the call, whereas a finish returns at once and
 * is posted by a background task that takes over the session's offline log. If that post fails,
 * the log is written to disk, where the next opening or send_offline_playback_logs picks it up.
 * Tests therefore wait for report_tasks() before they look at the folder.
 */
#include <sys/stat.h>

#include <atomic>
#include <regex>

#include <gtest/gtest.h>

#include "playback/client.hpp"
#include "playback/offline_logs.hpp"
#include "support/fixture.hpp"
#include "test_support/read_file.hpp"

namespace playback::test {
namespace {

using L = PlaybackLog;

class ReportsTest : public PlaybackTest {
 protected:
  // Opens clip.mp4 for app-1/user-1 and plays 0-10 s, seeks twice to 50 s, plays to 55 s.
  url::Url open_and_play() {
    auto stream = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/clip.mp4?x=1")));
    // Lets the start report arrive first, so that it cannot take part in what a test scripts or
    // counts afterwards.
    EXPECT_TRUE(eventually([&] { return reports("NotifyPlaybackStatus").size() == 1; }));
    auto session = *get_session(playback().sessions(), stream);
    // A finish is reported only if the duration is known. The log below plays 0 to 10 s, jumps
    // from 10 to 30 and from 30 to 50 without playing, then goes on to 55: 10 + 5 gives the 15
    // seconds the reports show.
    session->set_duration(Duration::from_millis(3'723'456));
    session->add_log({L::Playing{Instant{}, Duration::from_secs(0), 1.0}});
    session->add_log({L::Seeking{Instant{}, Duration::from_secs(10), Duration::from_secs(30)}});
    session->add_log({L::Seeking{Instant{}, Duration::from_secs(30), Duration::from_secs(50)}});
    EXPECT_TRUE(client().update_current_position(stream, Duration::from_secs(55)));
    return stream;
  }

  // The query ?x=1 of the opened URL is not part of the name.
  std::filesystem::path clip_log_file() const {
    return logs_dir() / "user-1_app-1_https___media.example_v_clip.mp4.off";
  }
};

TEST_F(ReportsTest, ProgressAndFinishCarryTheFiguresOfThePlayerLog) {
  const auto stream = open_and_play();
  ASSERT_TRUE(run(client().notify_playback_progress(stream)));
  ASSERT_EQ(reports("NotifyPlaybackProgress").size(), 1u);
  EXPECT_EQ(
      reports("NotifyPlaybackProgress")[0].body,
      R"({"type":"NotifyPlaybackProgress","appId":"app-1","sessionId":"session-1","userId":"user-1",)"
      R"("userData":null,"mediaUrl":"https://media.example/v/clip.mp4","position":55.0,"duration":3723.456,)"
      R"("progress":{"playTime":15.0,"watchTime":15.0}})");
  // Progress is also noted in the offline log, so that a log stored later has these figures.
  auto session = *get_session(playback().sessions(), stream);
  auto item = session->offline_log()->items.back();
  EXPECT_EQ(item.position, Duration::from_secs(55));
  EXPECT_EQ(item.progress->play_time, Duration::from_secs(15));

  ASSERT_TRUE(client().notify_playback_finish(stream, PlaybackFinishReason::Ended));
  // After Ended the position goes back to zero, so the next playback begins at the start, while
  // the report still gives the 55 seconds reached.
  EXPECT_EQ(session->last_played_position(), Duration{});
  EXPECT_FALSE(session->offline_log()) << "the log moved into the report";
  ASSERT_TRUE(eventually([&] { return reports("NotifyPlaybackFinish").size() == 1; }));
  EXPECT_EQ(reports("NotifyPlaybackFinish")[0].body,
            R"({"type":"NotifyPlaybackFinish","appId":"app-1","userId":"user-1","userData":null,)"
            R"("sessionId":"session-1","mediaUrl":"https://media.example/v/clip.mp4","position":55.0,)"
            R"("duration":3723.456,"progress":{"playTime":15.0,"watchTime":15.0},"reason":"Ended"})");
  run(playback().report_tasks().wait(5s));
  EXPECT_FALSE(std::filesystem::exists(logs_dir())) << "a delivered finish stores nothing";
}

TEST_F(ReportsTest, AnUndeliveredFinishIsKeptAndDeliveredLater) {
  // Scripted before opening, so the start report meets the 503 as well; only the finish leaves a
  // file behind.
  callbacks.script(test_http::Reply::text(503, "busy"));
  const auto stream = open_and_play();
  ASSERT_TRUE(client().notify_playback_finish(stream, PlaybackFinishReason::UserExited));
  EXPECT_EQ((*get_session(playback().sessions(), stream))->last_played_position(), Duration::from_secs(55));
  ASSERT_EQ(run(playback().report_tasks().wait(10s)), 0u);

  ASSERT_TRUE(std::filesystem::exists(clip_log_file()));
  struct stat st{};
  ASSERT_EQ(::stat(clip_log_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the access token";
  const CallerIdentity identity{"app-1", "user-1", parse("https://media.example/v/clip.mp4"), std::nullopt};
  // Both times differ on each run. The group keeps the field's name, so "startedAt":123 becomes
  // "startedAt":T and the rest can be compared exactly.
  const auto stored = std::regex_replace(test_support::read_file(clip_log_file()),
                                         std::regex(R"("(started|stopped)At":\d+)"), R"("$1At":T)");
  EXPECT_EQ(
      stored,
      R"({"appId":"app-1","userId":"user-1","userData":null,"mediaUrl":"https://media.example/v/clip.mp4",)"
      R"("items":[{"sessionId":"session-1","startedAt":T,"stoppedAt":T,"position":55.0,)"
      R"("duration":3723.456,"progress":{"playTime":15.0,"watchTime":15.0},"finishReason":"UserExited"}],)"
      R"("authKey":")" +
          make_access_token(identity) + R"("})");
  for (const auto& record : logs.records())
    for (const auto& f : record.fields)
      EXPECT_EQ(f.value.find(make_access_token(identity)), std::string::npos) << "never logged: " << f.name;

  callbacks.script(test_http::Reply::text(200, R"({"result":"Ok"})"));
  // The stored token stays on this side: the record is posted without authKey.
  ASSERT_TRUE(run(send_offline_playback_logs(logs_dir())));
  EXPECT_FALSE(std::filesystem::exists(clip_log_file()));
  const auto delivered = reports("NotifyOfflinePlaybackLog");
  ASSERT_FALSE(delivered.empty());
  EXPECT_NE(delivered.back().body.find(R"("finishReason":"UserExited")"), std::string::npos);
  EXPECT_EQ(delivered.back().body.find("authKey"), std::string::npos);
}

TEST_F(ReportsTest, AFinishStoredWhileTheSenderPostsTheSameFileIsNotLost) {
  const CallerIdentity identity{"app-1", "user-1", parse("https://media.example/v/clip.mp4"), std::nullopt};
  run(save_offline_log(logs_dir(), service_records::OfflinePlaybackLog{"app-1",
                                                                       "user-1",
                                                                       std::nullopt,
                                                                       identity.media_url,
                                                                       {{"earlier-run"}},
                                                                       make_access_token(identity)}));
  ASSERT_TRUE(std::filesystem::exists(clip_log_file()));

  // The sender's first post is answered only after the media was played again and its
  // undelivered finish stored under the same name.
  auto offline_posts = std::make_shared<std::atomic<int>>(0);
  // Finishes are refused so that they get stored, and only the first offline post is held back for
  // 1.5 seconds. Later ones are answered at once, in case the sender posts the changed file again.
  // The counter is shared so that copies of the handler count together, and atomic in case
  // requests are handled in parallel.
  callbacks.script([offline_posts](const test_http::RecordedRequest& r) {
    if (r.body.starts_with(R"({"type":"NotifyPlaybackFinish")")) return test_http::Reply::text(503, "busy");
    auto ok = test_http::Reply::text(200, R"({"result":"Ok"})");
    if (r.body.starts_with(R"({"type":"NotifyOfflinePlaybackLog")") && (*offline_posts)++ == 0)
      ok.delay_head(1500ms);
    return ok;
  });
  auto sender = runtime::spawn(send_offline_playback_logs(logs_dir()));
  // By now the sender has read the file with only the earlier run in it. Removing the file once
  // the answer comes would destroy the run added in the meantime.
  ASSERT_TRUE(eventually([&] { return reports("NotifyOfflinePlaybackLog").size() == 1; }));

  const auto stream = open_and_play();
  auto session = *get_session(playback().sessions(), stream);
  ASSERT_EQ(session->offline_log()->items.size(), 2u) << "the stored run and this one";
  const auto this_run = session->offline_log()->items.back().session_id;
  ASSERT_TRUE(client().notify_playback_finish(stream, PlaybackFinishReason::Ended));
  EXPECT_TRUE(run(sender.join()).has_value());
  ASSERT_EQ(run(playback().report_tasks().wait(10s)), 0u);

  // The file may be gone or still there; either is right as long as each run was posted or is
  // still stored. Sending a run twice is accepted, losing one is not.
  const auto kept = std::filesystem::exists(clip_log_file()) ? test_support::read_file(clip_log_file()) : "";
  for (const std::string run_id : {"earlier-run", this_run.c_str()}) {
    // The closing quote makes the whole id match, not just its beginning.
    const auto mark = R"("sessionId":")" + run_id + '"';
    bool delivered = false;
    for (const auto& post : reports("NotifyOfflinePlaybackLog"))
      if (post.body.find(mark) != std::string::npos) delivered = true;
    EXPECT_TRUE(delivered || kept.find(mark) != std::string::npos) << run_id << " was lost";
  }
}

TEST_F(ReportsTest, ReportFailuresAreLoggedAndNeverFailTheCaller) {
  const auto stream = open_and_play();
  callbacks.script(test_http::Reply::text(503, "busy"));
  logs.clear();
  EXPECT_TRUE(run(client().notify_playback_progress(stream)));
  EXPECT_EQ(logs.records("agent_backend::session", logging::Level::Error).size(), 1u);

  auto session = *get_session(playback().sessions(), stream);
  // The first finish takes the log out of the session and stores it when the post fails. The
  // second finds no log, so it can only report.
  session->finish(playback(), PlaybackFinishReason::Error);
  session->finish(playback(), PlaybackFinishReason::Error);
  run(playback().report_tasks().wait(10s));
  EXPECT_EQ(reports("NotifyPlaybackFinish").size(), 2u) << "a second finish reports again";
  EXPECT_NE(reports("NotifyPlaybackFinish")[1].body.find(R"("reason":"Error")"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(clip_log_file())) << "stored once, by the finish that held the log";
}

TEST_F(ReportsTest, WithoutDurationAFinishOnlySetsThePosition) {
  const auto stream = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/clip.mp4")));
  auto session = *get_session(playback().sessions(), stream);
  // Setting the position leaves the duration unknown, which is what keeps the finish from being
  // reported. The position is still remembered for the next playback.
  session->set_current_position(Duration::from_millis(83'500));
  session->finish(playback(), PlaybackFinishReason::UserExited);
  EXPECT_EQ(session->last_played_position(), Duration::from_millis(83'500));
  EXPECT_TRUE(session->offline_log()) << "the log stays with the session";
  run(playback().report_tasks().wait(5s));
  EXPECT_TRUE(reports("NotifyPlaybackFinish").empty());
}

}  // namespace
}  // namespace playback::test
