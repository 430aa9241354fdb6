/*
 * Checks how a session turns its playback log into played and watched time, how a stream URL leads
 * back to a session, and how errors are rewritten for the page. Small builders make log entries
 * and a session with just an id and a URL, so these tests need no backend or server. The larger
 * tests walk a table of cases through the same calls and compare the results. Log entries go in
 * through add_log, so its merging of seeks is part of what the time totals measure.
 */
#include "playback/session.hpp"

#include <gtest/gtest.h>

#include "playback/session_table.hpp"
#include "support/fixture.hpp"

namespace playback::test {
namespace {

using L = PlaybackLog;

Duration ms(std::uint64_t m) { return Duration::from_millis(m); }
// Counts from the zero instant instead of reading the clock, so entries built separately for the
// same second compare equal.
Instant at(std::int64_t s) { return Instant{} + std::chrono::seconds(s); }
L playing(std::uint64_t pos_ms, double rate, std::int64_t t = 0) {
  return {L::Playing{at(t), ms(pos_ms), rate}};
}
L paused(std::uint64_t pos_ms) { return {L::Paused{at(0), ms(pos_ms)}}; }
// The position the seek leaves comes before the one it goes to; t is when it happened, in seconds,
// not a place in the media.
L seeking(std::uint64_t pos_ms, std::uint64_t target_ms, std::int64_t t = 0) {
  return {L::Seeking{at(t), ms(pos_ms), ms(target_ms)}};
}

std::shared_ptr<PlaybackSession> bare_session(std::string id = "s-1") {
  PlaybackSession::Parts parts{.id = std::move(id), .url = parse("https://media.example/v/clip.mp4")};
  return std::make_shared<PlaybackSession>(std::move(parts));
}

// A merged entry keeps the instant and position of the first seek and the target of the last, so
// the three below become one seek from 1000 to 20000 at second 1.
TEST(PlaybackLogTest, ConsecutiveSeeksMergeIntoOne) {
  auto session = bare_session();
  session->add_log(seeking(1000, 5000, 1));
  session->add_log(seeking(5000, 9000, 2));
  session->add_log(seeking(9000, 20000, 3));
  ASSERT_EQ(session->logs().size(), 1u);
  EXPECT_EQ(session->logs()[0], seeking(1000, 20000, 1)) << "first start, last target";

  auto other = bare_session();
  other->add_log(seeking(1000, 5000));
  other->add_log(paused(5000));
  other->add_log(seeking(5000, 9000));
  EXPECT_EQ(other->logs().size(), 3u) << "any other entry ends the run";
}

TEST(PlaybackLogTest, PlayedAndWatchedTime) {
  struct Case {
    const char* name;
    std::vector<L> log;
    std::optional<std::uint64_t> current_ms;
    // Seconds of media covered, and the real seconds that took: 10 s of media at rate 2 is 5 s
    // watched.
    double play, watch;
  };
  // Playback counts up to the next entry's position and goes on from a seek's target. With a seek
  // from 10000 to 50000 and a pause at 60000, 10 s before the seek and 10 s after it count, giving
  // 20. In the merged case it is 10 s before the first seek plus 5 s from 50000 to 55000, giving
  // 15.
  const Case cases[] = {
      {"empty", {}, std::nullopt, 0, 0},
      {"double speed then pause", {playing(0, 2), paused(10000)}, std::nullopt, 10, 5},
      {"playing up to the current position", {playing(0, 1)}, 30000, 30, 30},
      {"current position at the mark adds nothing", {playing(0, 1), paused(10000)}, 10000, 10, 10},
      {"entries before the first Playing add nothing",
       {paused(5000), seeking(5000, 8000), playing(8000, 1), paused(9000)},
       std::nullopt,
       1,
       1},
      {"a seek forward is not played",
       {playing(0, 1), seeking(10000, 50000), paused(60000)},
       std::nullopt,
       20,
       20},
      {"consecutive seeks merged first",
       {playing(0, 1), seeking(10000, 30000), seeking(30000, 50000), paused(55000)},
       std::nullopt,
       15,
       15},
      {"positions running backwards count as zero", {playing(50000, 1), paused(10000)}, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    auto session = bare_session();
    for (const auto& entry : c.log) session->add_log(entry);
    // Left unset where the log alone must settle the totals; when set, it closes a log that ends
    // while still playing.
    if (c.current_ms) session->set_current_position(ms(*c.current_ms));
    const auto progress = session->playback_progress();
    EXPECT_DOUBLE_EQ(progress.play_time.as_secs_f64(), c.play) << c.name;
    EXPECT_DOUBLE_EQ(progress.watch_time.as_secs_f64(), c.watch) << c.name;
  }
}

// Fractions are cut, not rounded: 1 s and 234,500,000 ns is 1234.5 ms and reads back as 1234.
TEST(PlaybackSessionTest, PositionsKeepWholeMilliseconds) {
  auto session = bare_session();
  EXPECT_FALSE(session->current_position());
  session->set_current_position(Duration{1, 234'500'000});
  EXPECT_EQ(session->current_position(), ms(1234));
  // So many seconds do not fit 64 bits once counted in milliseconds, so the result is held at
  // kNoPosition - 1.
  session->set_duration(Duration{UINT64_MAX, 0});
  EXPECT_EQ(session->duration(), ms(kNoPosition - 1)) << "a huge value stays a value, never none";
}

TEST(SessionTableTest, StreamUrlLookups) {
  SessionTable table;
  auto session = bare_session("id-1");
  table.insert(session);
  struct Case {
    std::string url;
    std::optional<std::string> error;
  };
  // When the parameter is repeated, the later id-1 is used and not x. A URL without the parameter
  // is an invalid session URL, while one with an empty value is still looked up and reported as
  // not found.
  const Case cases[] = {
      {"http://localhost:5225/stream/a.mp4?playback-session=id-1&fallback=1", std::nullopt},
      {"http://localhost:5225/stream/a.mp4?playback-session=x&playback-session=id-1", std::nullopt},
      {"http://localhost:5225/stream/a.mp4?fallback=1",
       "invalid session url - http://localhost:5225/stream/a.mp4?fallback=1"},
      {"http://localhost:5225/stream/a.mp4?playback-session=gone", "session not found: gone"},
      {"http://localhost:5225/stream/a.mp4?playback-session=", "session not found: "},
  };
  logging::CaptureForTest logs;
  for (const auto& c : cases) {
    auto found = get_session(table, parse(c.url));
    if (!c.error) {
      // An error becomes a null pointer here, so a failed lookup shows up as a mismatch and the
      // loop goes on.
      EXPECT_EQ(found.value_or(nullptr), session) << c.url;
      continue;
    }
    ASSERT_FALSE(found) << c.url;
    EXPECT_TRUE(found.error().is<AgentError::Unexpected>()) << c.url << ": " << found.error().debug();
    EXPECT_EQ(found.error().description(), *c.error) << c.url;
  }
  // The two come from the id "gone" and the empty id; the URL without the parameter fails before
  // any lookup and logs nothing.
  const auto warns = logs.records("agent_backend::client", logging::Level::Warn);
  ASSERT_EQ(warns.size(), 2u) << "only lookups of missing sessions are logged";
  EXPECT_EQ(warns[0].message, "session not found: gone");
  auto name = get_session(table, parse(cases[3].url)).error().name();
  EXPECT_EQ(name, R"(SessionNotFound(Id("gone")))");

  // From here the session is still in the table, but its recorded error is returned in place of
  // the session.
  session->set_error(AgentError::network("down"));
  auto failed = get_session(table, parse(cases[0].url));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AgentError::network("down")) << "the recorded error, as it was recorded";
  table.remove("id-1");
}

TEST(SessionErrorTest, ThePageSeesTheAgentErrorItMapsTo) {
  using service_api::SessionApiError;
  struct Case {
    SessionError from;
    std::string debug;
    std::string description;
  };
  // Closed, not found and unauthorized keep a kind of their own, and an AgentError passes through
  // unchanged. The others become Unexpected, named after the debug text of the source error,
  // except that "Quota" keeps its given name. The raw strings need the delimiter e because some
  // texts contain a parenthesis followed by a quote. In the base64 case 33 is the character code
  // of "!".
  const Case cases[] = {
      {SessionApiError(SessionApiError::SessionClosed{}),
       R"e(SessionClosed { description: "Session closed" })e", "Session closed"},
      {SessionApiError(SessionApiError::SessionNotFound{}),
       R"e(SessionNotFound { description: "Session not found" })e", "Session not found"},
      {SessionApiError::unauthorized("no key"), R"e(Unauthorized { description: "no key" })e", "no key"},
      {SessionApiError::other("Quota", "too \"many\""),
       R"e(Unexpected { name: "Quota", description: "Unexpected session response: too \"many\"" })e",
       "Unexpected session response: too \"many\""},
      {SessionError::session_not_found("s-1"),
       R"e(Unexpected { name: "SessionNotFound(Id(\"s-1\"))", description: "session not found: s-1" })e",
       "session not found: s-1"},
      {SessionError::invalid_stream_url("http://x/stream/a"),
       R"e(Unexpected { name: "InvalidStreamUrl(\"http://x/stream/a\")", description: "invalid session url - http://x/stream/a" })e",
       "invalid session url - http://x/stream/a"},
      {content::ContentError::item_not_found(content::ItemId{7}),
       R"e(Unexpected { name: "Content(ItemNotFound(ItemId(7)))", description: "item not found (id: 7)" })e",
       "item not found (id: 7)"},
      {SessionError::item_cfg(service_records::ItemCfg::decode("!").error()),
       R"e(Unexpected { name: "ItemCfg(Base64Decode(InvalidByte(0, 33)))", description: "invalid base64: Invalid symbol 33, offset 0." })e",
       "invalid base64: Invalid symbol 33, offset 0."},
      {AgentError::network("down"), R"e(Network { description: "down" })e", "down"},
  };
  for (const auto& c : cases) {
    const auto agent = c.from.to_agent_error();
    EXPECT_EQ(agent.debug(), c.debug) << c.from.debug();
    EXPECT_EQ(agent.to_string(), c.description);
  }
}

TEST(AgentErrorTest, FromServiceErrors) {
  using E = service_api::SessionApiError;
  EXPECT_EQ(AgentError::from_api_error(E::unauthorized("M")), AgentError::unauthorized("M"));
  EXPECT_EQ(AgentError::from_api_error(E::other("N", "M")),
            AgentError::unexpected("N", "Unexpected session response: M"));
  // The prefix is put before the error's own text, which already starts with similar words, so
  // both appear in the description.
  EXPECT_EQ(
      AgentError::from_api_error(E::invalid_response()),
      AgentError::unexpected("InvalidResponse",
                             "Unexpected session response: Unexpected response: Failed to parse response"));
  EXPECT_EQ(AgentError::unexpected("N", "D").to_json(), R"({"name":"N","message":"D"})");
  EXPECT_EQ(AgentError::network("D").to_json(), R"({"name":"Network","message":"D"})");
}

}  // namespace
}  // namespace playback::test
