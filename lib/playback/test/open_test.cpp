/*
 * Follows open_video_stream from a media URL to the local stream URL it returns and the session it
 * puts in the table. The caller's identity comes from the configuration in the URL or from the
 * library record of a downloaded file; with one, a service session is requested and a start report
 * goes to the callback, and without one neither server is contacted. Reports run as background
 * tasks, so tests poll with eventually() for one they expect and wait on report_tasks() before
 * asserting that none was sent.
 */
#include <regex>

#include <gtest/gtest.h>

#include "playback/client.hpp"
#include "playback/stream_url.hpp"
#include "runtime/runtime.hpp"
#include "runtime/uuid.hpp"
#include "support/fixture.hpp"
#include "sys_info/sys_info.hpp"

namespace playback::test {
namespace {

// XOR with the same mask undoes itself, so a reader that knows the mask gets 5225 back; a mask of
// 1, for example, would put 5224 in the URL.
std::string masked_port() { return std::to_string(5225 ^ fallback_port_mask()); }

// The report's text with its creation time replaced by "T".
std::string without_created_at(const std::string& body) {
  // Only digits match, so a null or quoted creation time would stay in the text and fail the
  // comparison.
  return std::regex_replace(body, std::regex(R"("createdAt":\d+)"), R"("createdAt":T)");
}

// Uses EXPECT because the ASSERT macros need a function returning void. An empty table gives a
// null pointer, which callers must check before going on.
std::shared_ptr<PlaybackSession> only_session(const Playback& playback) {
  auto all = playback.sessions().snapshot();
  EXPECT_EQ(all.size(), 1u);
  return all.empty() ? nullptr : all.front();
}

using OpenTest = PlaybackTest;

TEST_F(OpenTest, RemoteMediaWithItsConfigurationOpensAServiceSession) {
  service_records::ItemCfg cfg;
  cfg.drm = service_records::DrmCfg{"app-1", "user-1", json::Value{{"k", 1}}, std::nullopt};
  auto media =
      service_records::ItemCfg::append_to_url(parse("https://media.example/v/clip.mp4.drm?a=1"), cfg);
  media.set_fragment("t=95.5");

  const auto stream = run(open_video_stream(playback(), media));

  const auto created = service.requests_to("/prod/session");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].method, "POST");
  EXPECT_EQ(created[0].body, fmt::format(R"({{"os":"{}","platform":"{}"}})", sys_info::os_version(),
                                         sys_info::os_architecture()));
  // The identity holds the media URL without the query, the configuration and the fragment, but
  // with the .drm ending. The token has to be made from exactly this form, or the header would
  // differ.
  const CallerIdentity identity{"app-1", "user-1", parse("https://media.example/v/clip.mp4.drm"),
                                std::nullopt};
  EXPECT_EQ(created[0].header("authorization"), "Bearer " + make_access_token(identity));

  auto session = only_session(playback());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->request_identity(), identity);
  EXPECT_FALSE(session->content_identity());
  EXPECT_EQ(session->service_session_id(), "session-1");
  // The stream path drops .drm, while the fragment is carried over unchanged. The URL names the
  // session by its local id; session-1 is the id the service gave, and that one goes into the
  // offline log and the reports.
  EXPECT_EQ(stream.href(), "http://localhost:5225/stream/clip.mp4?playback-session=" + session->id() +
                               "&fallback=" + masked_port() + "#t=95.5");
  auto log = session->offline_log();
  ASSERT_TRUE(log && log->items.size() == 1);
  EXPECT_EQ(log->items[0].session_id, "session-1");
  EXPECT_TRUE(log->items[0].started_at);

  ASSERT_TRUE(eventually([&] { return reports("NotifyPlaybackStatus").size() == 1; }));
  const auto started = reports("NotifyPlaybackStatus")[0];
  EXPECT_EQ(without_created_at(started.body),
            R"({"type":"NotifyPlaybackStatus","appId":"app-1","userId":"user-1","userData":{"k":1},)"
            R"("sessionId":"session-1","mediaUrl":"https://media.example/v/clip.mp4.drm","status":"Started",)"
            R"("createdAt":T})");
  EXPECT_EQ(started.header("authorization"), "Bearer cb-secret");
  EXPECT_TRUE(get_session(playback().sessions(), stream).has_value());
}

TEST_F(OpenTest, WithoutFragmentTheServiceNamesTheStart) {
  // The service counts in milliseconds and the fragment in seconds: 61500 becomes t=61.5. The
  // media URL has no fragment here, so this position is used.
  service.script("/prod/session",
                 test_http::Reply::text(
                     200, R"({"data":{"sessionId":"s-9","settings":{"watermark":null,"callback":null,)"
                          R"("content":{"lastPlayedTime":61500,"lastSyncedAt":null}}}})")
                     .header("Content-Type", "application/json"));
  const auto stream = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/clip.mp4")));
  EXPECT_EQ(stream.fragment(), "t=61.5");
}

TEST_F(OpenTest, DownloadedMediumTakesIdentityAndStartFromItsRecord) {
  const auto stored_token = token(R"({"appId":"app-1","userId":"user-1"})");
  // Three possible starts compete here: the t=3 of the download URL, the service's answer and the
  // 200 seconds set on the record below. The record's position is the one that ends up in the
  // stream URL.
  const auto downloaded_from = media_with_cfg("https://media.example/v/a.mp4#t=3");
  ASSERT_TRUE(run(library().upsert("/films/a.mp4", parse("file:///home/me/dl/a.mp4"), std::nullopt,
                                   stored_token, downloaded_from)));
  const auto record = run(library().list())->front();
  ASSERT_TRUE(run(library().set_last_played_time(record.id, Duration::from_secs(200))));

  const auto stream = run(open_video_stream(playback(), parse("file:///home/me/dl/a.mp4")));

  auto session = only_session(playback());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->content_id(), record.id.value());
  const CallerIdentity identity{"app-1", "user-1", parse("https://media.example/v/a.mp4"), std::nullopt};
  EXPECT_EQ(session->request_identity(), identity) << "the media URL is the one it was downloaded from";
  EXPECT_EQ(session->content_identity(), identity);
  // The token stored with the record is sent as it is, not made anew from the identity.
  EXPECT_EQ(service.requests_to("/prod/session").at(0).header("authorization"), "Bearer " + stored_token);
  EXPECT_EQ(stream.pathname(), "/stream/a.mp4");
  EXPECT_EQ(stream.fragment(), "t=200");
  ASSERT_TRUE(session->offline_log());
  EXPECT_EQ(session->offline_log()->media_url, identity.media_url);

  ASSERT_TRUE(eventually([&] { return reports("NotifyPlaybackStatus").size() == 1; }));
  const auto started = reports("NotifyPlaybackStatus")[0].body;
  EXPECT_NE(started.find(R"("mediaUrl":"https://media.example/v/a.mp4")"), std::string::npos) << started;
  ASSERT_TRUE(run(close_video_stream(playback(), stream)));
  // Lets pending reports finish first, since one still on its way would escape the search for
  // local paths below.
  run(playback().report_tasks().wait(5s));
  for (const auto& r : callbacks.requests()) {
    EXPECT_EQ(r.body.find("file:"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("/home/me"), std::string::npos) << r.body;
  }
  for (const auto& r : service.requests()) EXPECT_EQ(r.body.find("/home/me"), std::string::npos) << r.body;
}

TEST_F(OpenTest, RemoteMediaOfADownloadedRecordStoresItsPositionThere) {
  const auto other_user = token(R"({"appId":"app-1","userId":"user-2"})");
  const auto same_user = token(R"({"appId":"app-1","userId":"user-1"})");
  const auto remote = parse("https://media.example/v/a.mp4");
  // The order of the records matters. The first has the same media URL but another user, so a
  // search by URL alone would pick it; the third also fits, so a search that took the last match
  // would pick that. The query ?x=1 plays no part in the comparison.
  ASSERT_TRUE(run(
      library().upsert("/other/a.mp4", parse("file:///dl/other/a.mp4"), std::nullopt, other_user, remote)));
  ASSERT_TRUE(run(library().upsert("/films/a.mp4", parse("file:///dl/a.mp4"), std::nullopt, same_user,
                                   media_with_cfg("https://media.example/v/a.mp4?x=1"))));
  ASSERT_TRUE(run(library().upsert("/films/a-again.mp4", parse("file:///dl/a-again.mp4"), std::nullopt,
                                   same_user, remote)));
  const auto records = *run(library().list());
  ASSERT_EQ(records.size(), 3u);

  const auto stream =
      run(open_video_stream(playback(), media_with_cfg("https://media.example/v/a.mp4?x=1#t=4")));
  auto session = only_session(playback());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->content_id(), records[1].id.value()) << "the first record of the same caller";
  const CallerIdentity identity{"app-1", "user-1", remote, std::nullopt};
  EXPECT_EQ(session->content_identity(), identity);

  // The position must be set before closing, because closing is what copies it to the record; the
  // other two records stay without one.
  ASSERT_TRUE(client().update_current_position(stream, Duration::from_millis(83'456)));
  ASSERT_TRUE(run(close_playback_session(playback(), session->id(), PlaybackFinishReason::UserExited)));
  EXPECT_EQ(run(library().get(records[1].id))->value().last_played_time, Duration::from_millis(83'456));
  EXPECT_FALSE(run(library().get(records[0].id))->value().last_played_time);
  EXPECT_FALSE(run(library().get(records[2].id))->value().last_played_time);
}

TEST_F(OpenTest, ARecordThatNamesNoDownloadUrlGivesNoIdentity) {
  // The download URL is left out of this call. The token still names a caller, but an identity
  // also needs a media URL, and the local path must not stand in for it. The session is tied to
  // the record by its id all the same.
  ASSERT_TRUE(run(library().upsert("/films/a.mp4", parse("file:///home/me/dl/a.mp4"), std::nullopt,
                                   token(R"({"appId":"app-1","userId":"user-1"})"))));
  const auto record = run(library().list())->front();

  run(open_video_stream(playback(), parse("file:///home/me/dl/a.mp4")));
  run(playback().report_tasks().wait(5s));

  auto session = only_session(playback());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->content_id(), record.id.value());
  EXPECT_FALSE(session->request_identity());
  EXPECT_FALSE(session->content_identity());
  EXPECT_FALSE(session->offline_log());
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(callbacks.requests().empty()) << "nothing reports the local path as the media URL";
}

TEST_F(OpenTest, MediaWithoutIdentityTalksToNoService) {
  service_records::ItemCfg cfg;
  // Subtitles make the configuration non-empty without naming a caller. Asking for the settings of
  // such a session then gives an empty value, not an error.
  cfg.subtitles.push_back(
      service_records::Subtitle{parse("https://media.example/a.vtt"), "en", std::nullopt, std::nullopt});
  auto media = service_records::ItemCfg::append_to_url(parse("https://media.example/v/free.mp4"), cfg);
  const auto stream = run(open_video_stream(playback(), media));
  run(playback().report_tasks().wait(5s));

  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(callbacks.requests().empty());
  EXPECT_TRUE(stream.href().starts_with("http://localhost:5225/stream/free.mp4?playback-session="));
  auto session = get_session(playback().sessions(), stream);
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)->subtitles(), cfg.subtitles);
  EXPECT_FALSE((*session)->offline_log());
  EXPECT_EQ(client().get_session_settings(stream).value(), std::nullopt);
}

TEST_F(OpenTest, AFailedServiceSessionIsRecordedAndTheOpeningGoesOn) {
  // The stream opens although the service refused. The session keeps the error and returns it from
  // later client calls, with the response body quoted in the details. Closing still succeeds, but
  // tells the service nothing, as it has no session to end.
  service.script("/prod/session", test_http::Reply::text(500, "boom"));
  const auto stream = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/clip.mp4")));

  const auto expected = AgentError::unexpected("500 Internal Server Error",
                                               "Unexpected session response: Unexpected response: boom");
  EXPECT_EQ(client().get_session_settings(stream).error(), expected);
  EXPECT_EQ(client().update_current_position(stream, Duration::from_secs(1)).error(), expected);
  EXPECT_EQ(client().add_session_log(stream, PlaybackLog{PlaybackLog::Paused{}}).error(), expected);
  EXPECT_EQ(logs.records("agent_backend::session", logging::Level::Warn).size(), 1u);
  EXPECT_EQ(logs.records("agent_backend::session", logging::Level::Error).size(), 1u);

  EXPECT_TRUE(run(close_video_stream(playback(), stream)).has_value());
  run(playback().report_tasks().wait(5s));
  EXPECT_TRUE(service.closed_sessions().empty());
  EXPECT_TRUE(callbacks.requests().empty()) << "no service session, no report";
}

TEST_F(OpenTest, ParallelTasksShareTheTableWithoutLosingUpdates) {
  constexpr int kTasks = 24;
  constexpr int kSteps = 40;
  // The lambda captures nothing, so the coroutine depends on no closure object; it holds the
  // Playback by reference, which is why every task is joined before the test ends. A UUID in each
  // URL gives each task a medium of its own.
  auto one = [](Playback& sessions) -> boost::asio::awaitable<bool> {
    Client client(sessions);
    const auto stream =
        co_await open_video_stream(sessions, parse("https://media.example/v/" + runtime::uuid_v4() + ".mp4"));
    for (int i = 1; i <= kSteps; ++i) {
      if (!client.update_current_position(stream, Duration::from_millis(i))) co_return false;
      if (!client.add_session_log(stream,
                                  PlaybackLog{PlaybackLog::Paused{Instant{}, Duration::from_millis(i)}}))
        co_return false;
      // Reading the positions of all sessions makes each task touch sessions that others are
      // writing at that moment.
      for (const auto& other : sessions.sessions().snapshot()) other->current_position();
    }
    auto session = get_session(sessions.sessions(), stream);
    // Exactly 40 log entries and a final position of 40 ms show that no step was lost, and that
    // position updates add no entries.
    co_return session && (*session)->logs().size() == kSteps &&
        (*session)->current_position() == Duration::from_millis(kSteps);
  };
  std::vector<runtime::JoinHandle<bool>> tasks;
  // All tasks are started before the first is joined, otherwise they would run one after another
  // and never compete.
  for (int i = 0; i < kTasks; ++i) tasks.push_back(runtime::spawn(one(playback())));
  for (auto& task : tasks) EXPECT_EQ(run(task.join()), true);
  EXPECT_EQ(playback().sessions().size(), static_cast<std::size_t>(kTasks));
}

}  // namespace
}  // namespace playback::test
