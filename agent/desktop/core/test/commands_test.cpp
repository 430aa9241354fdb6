// The page commands as a page meets them: names, arguments in order, exact answers.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "commands/limit_bookmarks.hpp"
#include "commands/text_bound.hpp"
#include "fake_desktop.hpp"
#include "i18n/ui_locale.hpp"
#include "log/log.hpp"
#include "playback/client.hpp"
#include "playback/errors.hpp"
#include "playback/session_table.hpp"
#include "test_support/temp_dir.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::CapturingResponder;

// Spliced into JSON arguments by plain concatenation, so it must hold no quote or backslash. The
// open_video_stream row expects exactly this text back, so it has to stay equal to the URL the
// fake playback answers with.
constexpr const char* kStream = "http://localhost:5225/stream/a.mp4?playback-session=s1&fallback=1#t=0";

// googletest builds a new fixture for each test, so a failure set on the fake playback, or a call
// or alert recorded by one test, doesn't reach the next.
class Commands : public ::testing::Test {
 protected:
  // Sends one call from the agent's own page and waits for its answer; nullopt when none came.
  std::optional<CapturingResponder::Answer> call(const std::string& name, const std::string& args,
                                                 std::string window = "main") {
    // A missing answer is recorded with ADD_FAILURE because the ASSERT macros return void and
    // can't be used in a function with a result. The test therefore runs on, and callers must
    // check the optional before they read it.
    auto answer = agent.call(name, args, "http://localhost:5225/", std::move(window));
    if (!answer) ADD_FAILURE() << name << " was never answered";
    return answer;
  }

  // Declared before the two references below, which bind to members of it; members are initialised
  // in declaration order.
  testing::FakeAgent agent;
  testing::FakePlayback& playback = agent.playback;
  testing::FakeWindows& windows = agent.windows;
};

// One row of the table below. `args` is the raw JSON text of the arguments, and `resolved` tells
// an answer from a rejection.
struct Case {
  std::string name;
  std::string args;
  bool resolved;
  std::string answer;  // exact JSON text
};

// The rows share one agent and run from top to bottom, so a row sees whatever the earlier ones
// left in the fakes. No failure is set on the playback, so the rejections below come from the
// arguments themselves.
TEST_F(Commands, AnswerEveryCommandWithItsExactJson) {
  // Already carries its JSON quotes: rows put it straight after a colon, and the open_video_stream
  // row compares against the same quoted form.
  const std::string stream = std::string("\"") + kStream + "\"";
  // Rejections have two shapes: a bare string when an argument is missing or of the wrong type,
  // and an object with message and type for an error of the agent. All arguments are read before
  // the URL is parsed, so "not a url" without a reason reports the reason. The URL is parsed
  // before the seconds are judged, so "no scheme" with -1 reports the URL. The R"j( delimiter is
  // needed where the text itself contains a parenthesis followed by a quote.
  const std::vector<Case> cases = {
      {"get_app_env", "{}", true, "\"prod\""},
      {"get_localhost_url", "{}", true, "\"http://localhost:5225/\""},
      {"get_host_url", "{}", true, "\"https://local.agent.test:5226/\""},
      {"alert_dialog", R"({"message":"hi"})", true, "null"},
      {"set_fullscreen", R"({"fullscreen":true})", true, "null"},
      {"get_session_settings", R"({"streamUrl":)" + stream + R"(,"secs":5})", true, "null"},
      {"update_current_position", R"({"streamUrl":)" + stream + R"(,"secs":1.2345})", true, "null"},
      {"add_session_log",
       R"({"streamUrl":)" + stream + R"(,"log":{"type":"Paused","timestamp":1700000000,"position":3.5}})",
       true, "null"},
      {"close_sessions", "{}", true, "null"},
      {"open_video_stream", R"({"url":"https://media.example/a.mp4"})", true,
       std::string("\"") + kStream + "\""},
      {"close_video_stream", R"({"streamUrl":)" + stream + "}", true, "null"},
      {"get_session_error", R"({"streamUrl":)" + stream + "}", true, "null"},
      {"get_subtitles", R"({"streamUrl":)" + stream + "}", true, "[]"},
      {"get_bookmarks", R"({"streamUrl":)" + stream + "}", true, "[]"},
      {"stash_bookmarks", R"({"streamUrl":)" + stream + R"(,"bookmarks":[{"title":"a","pos":1}]})", true,
       "null"},
      {"update_bookmarks", R"({"streamUrl":)" + stream + R"(,"bookmarks":[]})", true, "null"},
      {"update_duration", R"({"streamUrl":)" + stream + R"(,"secs":12.3456789})", true, "null"},
      {"notify_playback_progress", R"({"streamUrl":)" + stream + "}", true, "null"},
      {"notify_playback_finish", R"({"streamUrl":)" + stream + R"(,"reason":"UserExited"})", true, "null"},
      {"send_offline_playback_logs", "{}", true, "null"},
      // Arguments are read in table order; the first failure is the one reported.
      {"add_session_log", R"({"streamUrl":)" + stream + "}", false,
       "\"invalid args `log` for command `add_session_log`: command add_session_log missing required key "
       "log\""},
      {"notify_playback_finish", R"({"streamUrl":"not a url"})", false,
       "\"invalid args `reason` for command `notify_playback_finish`: command notify_playback_finish "
       "missing required key reason\""},
      {"notify_playback_finish", R"({"streamUrl":)" + stream + R"(,"reason":"ended"})", false,
       "\"invalid args `reason` for command `notify_playback_finish`: unknown variant `ended`, expected "
       "one of `Ended`, `Error`, `UserExited`\""},
      {"get_localhost_url", "[1]", true, "\"http://localhost:5225/\""},
      {"alert_dialog", R"({"message":5})", false,
       "\"invalid args `message` for command `alert_dialog`: invalid type: integer `5`, expected a string\""},
      {"set_fullscreen", "null", false,
       "\"invalid args `fullscreen` for command `set_fullscreen`: command set_fullscreen missing required "
       "key fullscreen\""},
      {"update_current_position", R"({"streamUrl":)" + stream + R"(,"secs":"1"})", false,
       "\"invalid args `secs` for command `update_current_position`: invalid type: string \\\"1\\\", "
       "expected f64\""},
      // A stream URL that is not a URL is the UrlParse kind.
      {"update_current_position", R"({"streamUrl":"no scheme","secs":-1})", false,
       R"j({"message":"relative URL without a base","type":"UrlParse(MissingScheme)"})j"},
      {"open_video_stream", R"({"url":"/a.mp4"})", false,
       R"j({"message":"relative URL without a base","type":"UrlParse(MissingScheme)"})j"},
      {"get_session_error", R"({"streamUrl":"no scheme"})", true, "null"},
      // Oversized values neither wrap nor end anything.
      {"update_duration", R"({"streamUrl":)" + stream + R"(,"secs":1e300})", false,
       R"({"message":"Bad request","type":"BadRequest"})"},
      {"update_current_position", R"({"streamUrl":)" + stream + R"(,"secs":1e300})", false,
       R"({"message":"Bad request","type":"BadRequest"})"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, c.args);
    // Stops the test here, since the next lines read the optional.
    ASSERT_TRUE(answer.has_value()) << c.name << " " << c.args;
    // Prints the JSON as well, so that an unexpected rejection shows its reason and not just a
    // wrong flag.
    EXPECT_EQ(answer->resolved, c.resolved) << c.name << " " << c.args << " -> " << answer->json;
    EXPECT_EQ(answer->json, c.answer) << c.name << " " << c.args;
  }
}

// Names are neither trimmed nor folded to one case, and a dash doesn't stand for an underscore.
TEST_F(Commands, NamesMatchWholeAndExactly) {
  for (const char* name : {"Get_app_env", "get_app_env ", " get_app_env", "get-app-env", ""}) {
    auto answer = call(name, "{}");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved);
    // The name is echoed as it came. For the empty name this gives two spaces in a row: "Command
    // not found".
    EXPECT_EQ(answer->json, "\"Command " + std::string(name) + " not found\"") << '"' << name << '"';
  }
  // A plugin name that isn't known is refused with a different text from an unknown plain command,
  // so the two paths stay distinguishable.
  EXPECT_EQ(call("plugin:x|y", "{}")->json, "\"plugin:x|y not allowed on this page\"");
}

TEST_F(Commands, BackendFailuresRejectWithTheAgentErrorsDebugFormAsType) {
  // Every playback call made by the commands below now fails with this error. The quote inside the
  // id is there to show how often each part of the answer is escaped.
  playback.failure = testing::session_not_found("s\"1");
  // The quote of the id gains a layer of escaping with each nesting. It has one backslash in the
  // message, which is only JSON; three in the description, which is quoted text inside JSON; and
  // seven in the name, where the id is quoted within a quoted text within JSON.
  const std::string expected =
      R"j({"message":"session not found: s\"1","type":"Unexpected { name: \"SessionNotFound(Id(\\\"s\\\\\\\"1\\\"))\", description: \"session not found: s\\\"1\" }"})j";
  // Commands that answer with settings, lists or null when all is well must all reject with the
  // same text.
  for (const char* name : {"get_session_settings", "get_subtitles", "get_bookmarks", "close_video_stream",
                           "notify_playback_progress", "update_duration"}) {
    // One argument object serves all six: update_duration needs `secs`, and the others ignore a
    // key they don't read.
    auto answer = call(name, std::string(R"({"streamUrl":")") + kStream + R"(","secs":1})");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved) << name;
    EXPECT_EQ(answer->json, expected) << name;
  }
  // get_session_error answers the failure instead of rejecting with it.
  auto answer = call("get_session_error", std::string(R"({"streamUrl":")") + kStream + "\"}");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->resolved);
  // The JSON is the same as in the rejections above, so only the resolved flag tells a page which
  // of the two it got.
  EXPECT_EQ(answer->json, expected);
}

// A finished download's file deleted since the page listed it: opening it says so, in the user's
// language, and opens no session; a file that is there opens as before.
TEST_F(Commands, OpeningALocalFileThatIsGoneSaysSoInTheUsersLanguage) {
  TempDir dir;
  const auto present = dir.path() / "here.mp4";
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before anything tries to open it.
  std::ofstream(present) << "media";
  // Joins the path into the JSON unescaped, so it relies on a temporary path free of quotes and
  // backslashes. An absolute path brings the third slash of the file URL with it.
  const auto open = [&](const std::filesystem::path& file) {
    return call("open_video_stream", R"({"url":"file://)" + file.string() + R"("})");
  };
  // Hides the Case of the table test within this function.
  struct Case {
    std::string locale;
    std::string message;
  };
  for (const Case& c : {Case{"en", "The file is no longer there: it was moved or deleted."},
                        Case{"ko-kr", "파일이 더 이상 없습니다. 옮겨졌거나 삭제되었습니다."}}) {
    // The locale is set through a free function and doesn't belong to the fixture's agent, so a
    // new fixture doesn't reset it.
    set_ui_locale(c.locale);
    auto gone = open(dir.path() / "gone.mp4");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->resolved);
    // The translated text appears twice, as the message and as the description, while the name
    // FileNotFound stays the same in both languages.
    EXPECT_EQ(gone->json, R"({"message":")" + c.message +
                              R"(","type":"Unexpected { name: \"FileNotFound\", )"
                              R"(description: \")" +
                              c.message + R"(\" }"})")
        << c.locale;
  }
  // Puts English back for the tests that run after this one in the same process.
  set_ui_locale("en");
  // Checked before the present file is opened, so a recorded call that starts with "open" could
  // only come from the two missing ones.
  EXPECT_TRUE(
      std::ranges::none_of(playback.calls, [](const std::string& c) { return c.starts_with("open"); }));

  // The counterpart: with the file on disk the same command resolves, which shows that the
  // refusals above came from the missing file and not from the file scheme.
  auto opened = open(present);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->resolved) << opened->json;
}

TEST_F(Commands, AClosedServiceSessionRejectsWithTheAgentErrorNotABackendWrapper) {
  // Built from the service's own error, this keeps its kind: the type below reads SessionClosed,
  // where the session_not_found failure of the earlier test is reported as Unexpected with a name.
  playback.failure = playback::AgentError::from_api_error(
      service_api::SessionApiError(service_api::SessionApiError::SessionClosed{}));
  auto answer = call("get_session_settings", std::string(R"({"streamUrl":")") + kStream + "\"}");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->json,
            R"j({"message":"Session closed","type":"SessionClosed { description: \"Session closed\" }"})j");
}

TEST_F(Commands, NegativeSecondsAreLoggedAndAnsweredWithoutALookup) {
  // Has to exist before the calls, since the warnings it is asked for below are logged while they
  // run.
  logging::CaptureForTest logs;
  auto position =
      call("update_current_position", std::string(R"({"streamUrl":")") + kStream + R"(","secs":-1})");
  auto duration = call("update_duration", std::string(R"({"streamUrl":")") + kStream + R"(","secs":-2.5})");
  ASSERT_TRUE(position && duration);
  // The page isn't told: a negative value gets the same null as an accepted one, and the log is
  // the place where it shows.
  EXPECT_EQ(position->json, "null");
  EXPECT_EQ(duration->json, "null");
  // Nothing was recorded, so the sign is checked before the playback is asked for the session.
  EXPECT_TRUE(playback.recorded().empty());
  // Filtered by log target and level, so records from elsewhere don't disturb the count or the
  // order.
  auto warnings = logs.records("agent_app", logging::Level::Warn);
  ASSERT_EQ(warnings.size(), 2u);
  // The number is printed in its short form, -1 and not -1.0. Position comes first because its
  // call was made first.
  EXPECT_EQ(warnings[0].message, "negative position: -1");
  EXPECT_EQ(warnings[1].message, "negative duration: -2.5");
}

TEST_F(Commands, SecondsBecomeDurationsRoundedToTheNanosecond) {
  // Ends right after the colon, so each case's text is read as a JSON number, with just the digits
  // written here.
  const std::string stream = std::string(R"({"streamUrl":")") + kStream + R"(","secs":)";
  // The seconds are kept as text so that they reach the parser unchanged; `millis` is the expected
  // value in whole milliseconds.
  struct Seconds {
    std::string secs;
    std::uint64_t millis;
  };
  for (const auto& s : std::vector<Seconds>{{"1.2345", 1234}, {"0", 0}, {"5", 5000}, {"12.3456789", 12345}}) {
    ASSERT_TRUE(call("update_current_position", stream + s.secs + "}"));
    ASSERT_TRUE(playback.position);
    // Integer division drops what lies below a millisecond. For 1.2345 the duration is 1 s and
    // 234,500,000 ns, giving 1000 + 234 = 1234.
    EXPECT_EQ(playback.position->secs * 1000 + playback.position->nanos / 1'000'000, s.millis) << s.secs;
  }
  ASSERT_TRUE(call("update_duration", stream + "12.3456789}"));
  // Looks three digits further than the loop: 12 s and 345,678,900 ns give 12,000,000 + 345,678
  // whole microseconds. A duration kept in milliseconds would fail here.
  EXPECT_EQ(playback.duration->secs * 1'000'000 + playback.duration->nanos / 1000, 12'345'678u);
}

TEST_F(Commands, FinishReasonsAreTheThreeExactNames) {
  const std::string prefix = std::string(R"({"streamUrl":")") + kStream + R"(","reason":)";
  // Each value brings its own JSON quotes. The lower-case spelling is covered by the table, which
  // expects it to be rejected.
  for (const char* reason : {"\"Ended\"", "\"UserExited\"", "\"Error\""}) {
    auto answer = call("notify_playback_finish", prefix + reason + "}");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved) << reason << " " << answer->json;
  }
}

TEST_F(Commands, SetFullscreenNeedsTheCallersWindow) {
  // An empty label stands for a caller that has no window.
  auto answer = call("set_fullscreen", R"({"fullscreen":false})", "");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->json, "\"current webview is not a WebviewWindow\"");
  // A window that is gone still gets null.
  answer = call("set_fullscreen", R"({"fullscreen":true})", "popup_x");
  EXPECT_EQ(answer->json, "null");
  // A single entry: the call without a window was refused before it reached the windows. The label
  // is passed on as given, and "on" comes from `true`.
  EXPECT_EQ(windows.fullscreen_requests, std::vector<std::string>{"popup_x on"});
}

TEST_F(Commands, AlertDialogIsTitledWithTheProductName) {
  // Markup in the message must arrive as plain characters, neither removed nor escaped. The
  // recorded alert is the title, a colon and the message.
  ASSERT_TRUE(call("alert_dialog", R"({"message":"<b>hi</b>"})"));
  EXPECT_EQ(windows.alerts, std::vector<std::string>{"Vantelo: <b>hi</b>"});
}

TEST_F(Commands, ABytesPayloadHasNoKeys) {
  // Goes to the agent directly, because call() can only send JSON text. The refusal differs from
  // the one for a missing key: it says that the payload was of the wrong kind.
  auto answer = agent.call({"alert_dialog", CommandArgs::from_bytes(), {"", "http://localhost:5225/"}, {}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json,
            "\"invalid args `message` for command `alert_dialog`: command alert_dialog expected a value "
            "for key message but the IPC call used a bytes payload\"");
}

TEST_F(Commands, UpdateBookmarksSendsTheLimitedListAndStashKeepsItWhole) {
  // Goes past both limits at once: 101 entries, each with a title of 150 characters.
  std::string list = "[";
  for (int i = 0; i < 101; ++i) {
    // Positions count down from 101 to 1, against the order of the list, so that sorting by
    // position would change which entries are kept.
    list += std::string(i ? "," : "") + R"({"title":")" + std::string(150, 'a') + R"(","pos":)" +
            std::to_string(101 - i) + "}";
  }
  list += "]";
  const std::string args = std::string(R"({"streamUrl":")") + kStream + R"(","bookmarks":)" + list + "}";
  ASSERT_TRUE(call("update_bookmarks", args));
  ASSERT_EQ(playback.bookmarks_received.size(), 100u);
  EXPECT_EQ(playback.bookmarks_received[0].title->size(), 100u);
  // Entry 99 was sent with position 101 - 99 = 2, so the first hundred are kept in the order given
  // and the one with position 1 is dropped. Sorted by position, this entry would hold another
  // number.
  EXPECT_EQ(playback.bookmarks_received[99].pos.secs, 2u);
  ASSERT_TRUE(call("stash_bookmarks", args));
  // The same arguments, now with nothing cut. 101 and not 201 also shows that the fake replaces
  // its list on each call.
  ASSERT_EQ(playback.bookmarks_received.size(), 101u);
  EXPECT_EQ(playback.bookmarks_received[0].title->size(), 150u);
}

// The commands over the program's own playback client and a live session of its table: what a
// page hands over reaches the session, and the answers are the session's.
TEST(CommandsOverTheSessions, ReachTheLiveSessionNamedByTheStreamUrl) {
  playback::Playback live;
  // Declared after the table and before the agent that gets a plain pointer to it. Locals are
  // destroyed in reverse order, so the agent goes first and never holds a dangling pointer.
  playback::Client sessions(live);
  testing::FakeAgent agent("Vantelo", {}, &sessions);
  // The test keeps its own share of the session, so it can read what the commands changed without
  // asking the table.
  auto session = std::make_shared<playback::PlaybackSession>(playback::PlaybackSession::Parts{
      .id = "live-1",
      .url = *url::Url::parse("https://media.example/a.mp4"),
      .subtitles = {{*url::Url::parse("https://media.example/a.ko.vtt"), "ko", "Korean", std::nullopt}}});
  live.sessions().insert(session);
  // Left open on purpose: `rest` adds further keys and the closing brace. The playback-session
  // value must equal the id above, as the session is found by it.
  const std::string stream = R"({"streamUrl":"http://localhost:5225/stream/a.mp4?playback-session=live-1")";
  const auto call = [&](const std::string& name, const std::string& rest = "}") {
    auto answer = agent.call(name, stream + rest);
    // Each call through this helper has to resolve, so the rejection at the end of the test uses
    // the agent directly.
    EXPECT_TRUE(answer && answer->resolved) << name << " " << (answer ? answer->json : "unanswered");
    return answer ? answer->json : "";
  };

  EXPECT_EQ(call("update_current_position", R"(,"secs":1.2345})"), "null");
  // 1.2345 s is 1234.5 ms; the session ends up with 1234, so the half millisecond is dropped and
  // not rounded up.
  EXPECT_EQ(session->current_position(), service_records::Duration::from_millis(1234));
  EXPECT_EQ(call("update_duration", R"(,"secs":90})"), "null");
  EXPECT_EQ(session->duration(), service_records::Duration::from_secs(90));
  EXPECT_EQ(call("add_session_log", R"(,"log":{"type":"Paused","timestamp":1700000000,"position":3.5}})"),
            "null");
  EXPECT_EQ(session->logs().size(), 1u);
  EXPECT_EQ(call("stash_bookmarks", R"(,"bookmarks":[{"title":"a","pos":1}]})"), "null");
  EXPECT_EQ(session->stashed_bookmarks().size(), 1u);
  // No service session yet: no settings, and no error to tell.
  EXPECT_EQ(call("get_session_settings"), "null");
  EXPECT_EQ(call("get_session_error"), "null");
  // The fourth field of the subtitle is empty, and its key is left out of the answer instead of
  // being sent as null.
  EXPECT_EQ(call("get_subtitles"),
            R"([{"url":"https://media.example/a.ko.vtt","language":"ko","label":"Korean"}])");

  // From here on the same command that answered null tells this error, still as a resolved answer.
  session->set_error(playback::AgentError::network("offline"));
  EXPECT_EQ(call("get_session_error"),
            R"j({"message":"offline","type":"Network { description: \"offline\" }"})j");
  // Only the table's entry goes; `session` above still keeps the object alive. The rejection
  // therefore shows that commands look the session up by id in the table.
  live.sessions().remove("live-1");
  auto gone = agent.call("get_subtitles", stream + "}");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->resolved);
  EXPECT_NE(gone->json.find("SessionNotFound"), std::string::npos) << gone->json;
}

TEST(LimitBookmarks, CutsTitlesAtGraphemeClusters) {
  // "é" as e + combining acute: one cluster of three bytes.
  std::string accented;
  // 101 clusters make 303 bytes but 202 code points, so a cut that counted bytes or code points
  // would keep far fewer letters than a hundred.
  for (int i = 0; i < 101; ++i) accented += "e\u0301";
  // A family emoji: several code points joined by zero-width joiners, one cluster.
  std::string families;
  // Three emoji of four bytes and two joiners of three make 18 bytes and five code points for each
  // family. A hundred of them are 1800 bytes and must come back whole.
  for (int i = 0; i < 100; ++i) families += "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  // 100 clusters of three bytes each: the cut falls after a complete letter with its accent.
  EXPECT_EQ(first_grapheme_clusters(accented, 100), accented.substr(0, 300));
  EXPECT_EQ(first_grapheme_clusters(families, 100), families);
  // Exactly at the limit nothing is removed; one more character, on the next line, is the first
  // that goes.
  EXPECT_EQ(first_grapheme_clusters(std::string(100, 'x'), 100), std::string(100, 'x'));
  EXPECT_EQ(first_grapheme_clusters(std::string(101, 'x'), 100), std::string(100, 'x'));
}

// Every text a page hands over is bounded, wherever it sits in the arguments; the rejection names
// the argument. Numbers, keys and structure are not texts.
TEST(PageTextBound, RejectsTheCallWithAnOverlongTextAnywhereInItsArguments) {
  // The two lengths on either side of the bound: the first must pass, the second is the shortest
  // text that is refused.
  const std::string at_bound(kMaxPageTextBytes, 'x');
  const std::string over(kMaxPageTextBytes + 1, 'x');
  // As deep as the reader takes.
  const std::string deep = std::string(100, '[') + '"' + over + '"' + std::string(100, ']');
  // An empty `rejected_key` means the call goes ahead. Otherwise it is the top-level argument that
  // holds the text, however deep it sits: an overlong title in a list of bookmarks is reported as
  // `bookmarks`.
  const struct {
    std::string args;
    std::optional<std::string> rejected_key;
  } cases[] = {
      {R"({"value":")" + at_bound + R"("})", std::nullopt},
      {R"({"value":")" + over + R"("})", "value"},
      {R"({"label":"main","value":")" + over + R"("})", "value"},
      {R"({"bookmarks":[{"pos":1},{"title":")" + over + R"(","pos":2}]})", "bookmarks"},
      {R"({"log":{"type":"Playing","extra":[[")" + over + R"("]]}})", "log"},
      {R"({")" + over + R"(":1})", std::nullopt},
      {R"({"n":)" + std::string(kMaxPageTextBytes + 10, '1') + "}", std::nullopt},
      {R"({"nested":)" + deep + "}", "nested"},
      {"[\"" + over + "\"]", std::nullopt},  // no object: no arguments at all
  };
  for (const auto& c : cases) {
    const auto rejection = overlong_text_rejection("plugin:window|set_title", CommandArgs::from_json(c.args));
    // The arguments run to more than 65,000 characters, so a failure prints only their start.
    const auto shown = c.args.substr(0, 40);
    if (!c.rejected_key) {
      EXPECT_EQ(rejection, std::nullopt) << shown;
      continue;
    }
    ASSERT_TRUE(rejection) << shown;
    // The numbers are written out instead of computed, so a changed bound shows up here. 65537
    // counts the text alone, without its JSON quotes.
    EXPECT_EQ(*rejection, "\"invalid args `" + *c.rejected_key +
                              "` for command `plugin:window|set_title`: a text of 65537 bytes is longer than "
                              "the 65536 bytes a command takes\"")
        << shown;
  }
}

// A title from a page (its document title) is cut to the bound, never inside a character.
TEST(PageTextBound, CutsATextAtACharacterBoundary) {
  EXPECT_EQ(within_page_text_bound("Library"), "Library");
  const std::string exact(kMaxPageTextBytes, 'x');
  // A text of exactly the bound is returned unchanged, since the limit itself is allowed.
  EXPECT_EQ(within_page_text_bound(exact), exact);
  // "가" is three bytes: 21845 of them end one byte before the bound, the next one crosses it.
  std::string korean;
  while (korean.size() <= kMaxPageTextBytes) korean += "가";
  // The loop stops at 21,846 characters, or 65,538 bytes. A cut at byte 65,536 would leave one
  // byte of the last character, so the result ends at 21,845 × 3 = 65,535.
  EXPECT_EQ(within_page_text_bound(korean).size(), 65535u);
  EXPECT_EQ(within_page_text_bound(korean), korean.substr(0, 65535));
  const std::string shifted = "x" + korean;
  // The leading byte moves each character along by one, so 1 + 65,535 ends exactly on the bound
  // and nothing below it is given up.
  EXPECT_EQ(within_page_text_bound(shifted).size(), 65536u);
}

}  // namespace
}  // namespace desktop
