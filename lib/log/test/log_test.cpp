/*
 * Tests logging in stages: a record built by hand becomes a line of text, field helpers render
 * values, the AGENT_LOG macros feed captures, and an installed subscriber writes to standard
 * output. The formatting tests use a fixed time and so compare whole strings; tests that log
 * through the macros compare parts or match patterns. Captures and the subscriber act on the whole
 * process: a live capture turns on levels that are otherwise off, and init() may already have run
 * in an earlier test.
 */
#include "log/log.hpp"

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "line_format.hpp"

namespace {

using logging::Field;
using logging::Level;
using ::testing::HasSubstr;
using ::testing::Not;

std::chrono::system_clock::time_point fixed_time() {
  // 2026-12-15T03:17:05.123456Z
  return std::chrono::system_clock::time_point(std::chrono::microseconds(1797304625123456LL));
}

// getline drops the newline, and a final newline adds no empty entry, so "a\nb\n" gives two lines
// and size() can be compared with the number of records written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Removes only sequences that end in m, the colour and style ones. Padding inside them stays: a
// coloured " WARN" keeps its leading space, which the patterns below rely on.
std::string strip_ansi(const std::string& text) {
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

struct Error {
  std::string debug() const { return "NotFound(3)"; }
};

TEST(LogLineFormat, PlainLinesCarryEveryPartInOrder) {
  const std::vector<Field> fields{logging::field("e", std::string("gone")), logging::field("id", 42),
                                  logging::debug_field("err", Error{})};
  // The level is right-aligned to five characters, so WARN and INFO follow the time after two
  // spaces. An empty message leaves no gap of its own: the first field comes straight after the
  // location.
  struct Case {
    Level level;
    std::string_view message;
    // Views into the vector above, which must outlive the table.
    std::span<const Field> fields;
    std::string expected;
  } cases[] = {
      {Level::Error, "failed to get content", fields,
       "2026-12-15T03:17:05.123456Z ERROR content::manager: lib/content/src/manager.cpp:17: "
       "failed to get content e=\"gone\" id=42 err=NotFound(3)"},
      {Level::Warn,
       "closed",
       {},
       "2026-12-15T03:17:05.123456Z  WARN content::manager: "
       "lib/content/src/manager.cpp:17: closed"},
      {Level::Info, "", std::span(fields).first(1),
       "2026-12-15T03:17:05.123456Z  INFO content::manager: lib/content/src/manager.cpp:17: "
       "e=\"gone\""},
      {Level::Trace,
       "t",
       {},
       "2026-12-15T03:17:05.123456Z TRACE content::manager: "
       "lib/content/src/manager.cpp:17: t"},
  };
  for (const Case& c : cases) {
    // The file is given with the source directory in front, while the expected text starts at
    // lib/, so this also checks that the prefix is cut off.
    const logging::detail::Record record{
        fixed_time(), c.level, "content::manager", AGENT_SOURCE_DIR "/lib/content/src/manager.cpp", 17,
        c.message,    c.fields};
    EXPECT_EQ(logging::detail::format_line(record, false), c.expected);
  }
}

TEST(LogLineFormat, ColouredLineWrapsPartsInAnsiSequences) {
  const std::vector<Field> fields{logging::field("n", 1)};
  const logging::detail::Record record{fixed_time(), Level::Warn, "download::queue", "q.cpp", 9,
                                       "stalled",    fields};
  // The padding of the level lies inside its colour sequence, and the colons lie inside the dim
  // ones. The message and the field's value stay unstyled.
  EXPECT_EQ(logging::detail::format_line(record, true),
            "\x1b[2m2026-12-15T03:17:05.123456Z\x1b[0m \x1b[33m WARN\x1b[0m "
            "\x1b[2mdownload::queue:\x1b[0m \x1b[2mq.cpp:9:\x1b[0m stalled "
            "\x1b[3mn\x1b[0m\x1b[2m=\x1b[0m1");
}

TEST(LogLineFormat, TimestampIsUtcWithMicroseconds) {
  using namespace std::chrono;
  EXPECT_EQ(logging::detail::format_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000000Z");
  // One microsecond before the epoch must round down to the earlier second: second 59 with
  // fraction 999999, not second 0 with a negative fraction.
  EXPECT_EQ(logging::detail::format_timestamp(system_clock::time_point(microseconds(-1))),
            "1969-12-31T23:59:59.999999Z");
  EXPECT_EQ(logging::detail::format_timestamp(fixed_time()), "2026-12-15T03:17:05.123456Z");
}

TEST(LogFields, StringsAreQuotedAndEscapedOtherValuesAreNot) {
  struct Case {
    Field field;
    std::string expected;
  } cases[] = {
      {logging::field("s", "plain"), "\"plain\""},
      {logging::field("s", std::string_view("say \"hi\"\\")), "\"say \\\"hi\\\"\\\\\""},
      {logging::field("s", std::string("a\nb\tc\r\0d", 8)), "\"a\\nb\\tc\\r\\u{0}d\""},
      {logging::field("s", std::string("x\x1b[31my\x7f")), "\"x\\u{1b}[31my\\u{7f}\""},
      {logging::field("s", std::string("한글")), "\"한글\""},
      {logging::field("n", -7), "-7"},
      {logging::field("b", true), "true"},
      {logging::field("d", 1.5), "1.5"},
      {logging::display_field("s", std::string("raw text")), "raw text"},
      {logging::debug_field("e", Error{}), "NotFound(3)"},
      {logging::debug_field("n", 12u), "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.field.value, c.expected) << c.field.name;
}

TEST(LogCapture, CollectsAllLevelsWithTargetMessageFieldsAndLocation) {
  logging::CaptureForTest capture;
  // The ERROR record must stay on the very next line, or the line check below fails.
  const int line = __LINE__ + 1;
  AGENT_LOG_ERROR("content::manager", "failed to get content", logging::debug_field("e", Error{}));
  AGENT_LOG_WARN("content::manager", "w");
  AGENT_LOG_INFO("service_api::host", "discovered API host", logging::field("host", "h.test"));
  AGENT_LOG_DEBUG("content::manager", "d");
  AGENT_LOG_TRACE("content::manager", "t");

  const auto all = capture.records();
  // Fatal on a mismatch, so the indexing below never runs past the end.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].level, Level::Error);
  EXPECT_EQ(all[0].target, "content::manager");
  EXPECT_EQ(all[0].message, "failed to get content");
  EXPECT_EQ(all[0].field("e"), "NotFound(3)");
  EXPECT_EQ(all[0].field("missing"), std::nullopt);
  EXPECT_EQ(all[0].line, static_cast<unsigned>(line));
  EXPECT_THAT(all[0].file, HasSubstr("log_test.cpp"));
  // A capture holds the rendered value, so the quotes of a string field are part of it.
  EXPECT_EQ(all[2].field("host"), "\"h.test\"");

  EXPECT_EQ(capture.records("content::manager").size(), 4u);
  // The level selects exact matches, not a threshold: this target also has ERROR, WARN and TRACE
  // records, yet only one is returned.
  EXPECT_EQ(capture.records("content::manager", Level::Debug).size(), 1u);
  capture.clear();
  EXPECT_TRUE(capture.records().empty());
}

TEST(LogCapture, NestedCapturesBothReceiveAndEndedOnesStop) {
  logging::CaptureForTest outer;
  {
    logging::CaptureForTest inner;
    // Captures add to each other instead of replacing: the inner one sees this record, and the
    // outer one still counts it below.
    AGENT_LOG_DEBUG("t", "both");
    EXPECT_EQ(inner.records().size(), 1u);
  }
  AGENT_LOG_DEBUG("t", "outer only");
  ASSERT_EQ(outer.records().size(), 2u);
  EXPECT_EQ(outer.records()[1].message, "outer only");
}

TEST(LogCapture, RecordsFromManyThreadsAreAllCollected) {
  logging::CaptureForTest capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) AGENT_LOG_INFO("worker", "tick", logging::field("t", t));
    });
  }
  // All threads must end before the count is read: 4 threads with 100 records each give 400.
  for (auto& th : threads) th.join();
  EXPECT_EQ(capture.records("worker").size(), 400u);
}

TEST(LogLevels, FieldsOfADisabledRecordAreNeverBuilt) {
  int built = 0;
  // Counts how often a field argument is evaluated. The macros must check the level first, so a
  // disabled record costs no field building.
  auto counted = [&built] {
    ++built;
    return 1;
  };
  // Without a capture INFO and below are off, whether or not the subscriber is installed.
  AGENT_LOG_INFO("t", "m", logging::field("n", counted()));
  AGENT_LOG_DEBUG("t", "m", logging::field("n", counted()));
  AGENT_LOG_TRACE("t", "m", logging::field("n", counted()));
  EXPECT_EQ(built, 0);
  EXPECT_FALSE(logging::enabled(Level::Info));
  {
    logging::CaptureForTest capture;
    AGENT_LOG_TRACE("t", "m", logging::field("n", counted()));
  }
  EXPECT_EQ(built, 1);
}

TEST(LogInit, SecondInstallFailsWithFixedText) {
  (void)logging::init();  // may already be installed by another test in this process
  // Fails in either case, whether the call above installed the subscriber or found one already
  // there.
  const auto again = logging::init();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), "failed to set global default subscriber");
  EXPECT_EQ(fmt::format("{}", again.error()), "failed to set global default subscriber");
}

TEST(LogInit, StdoutGetsWarnAndAboveOnlyAlwaysColoured) {
  // Colours do not depend on the environment.
  ::setenv("NO_COLOR", "1", 1);
  testing::internal::CaptureStdout();
  (void)logging::init();
  {
    // A capture lets INFO reach captures but never standard output.
    logging::CaptureForTest capture;
    AGENT_LOG_INFO("agent_app", "info line");
  }
  AGENT_LOG_ERROR("agent_app", "error line", logging::field("e", "x"));
  AGENT_LOG_WARN("agent_backend::session", "", logging::debug_field("e", Error{}));
  AGENT_LOG_DEBUG("agent_app", "debug line");
  // Calls made directly to spdlog come out through the same output, under the target spdlog and
  // with the same WARN threshold.
  spdlog::warn("via {}", "facade");
  spdlog::info("facade info");
  const std::string out = testing::internal::GetCapturedStdout();
  ::unsetenv("NO_COLOR");

  const auto lines = lines_of(out);
  // The three lines are the ERROR, the WARN with an empty message and the spdlog warning.
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_THAT(lines[0], HasSubstr("\x1b[31mERROR\x1b[0m"));
  // The location group is optional because the spdlog line carries none.
  const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (ERROR| WARN) \S+:( \S+:\d+:)? .*)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(strip_ansi(line), shape)) << line;
  EXPECT_THAT(strip_ansi(lines[0]),
              ::testing::MatchesRegex(".*ERROR agent_app: lib/log/test/log_test.cpp:[0-9]+: "
                                      "error line e=\"x\""));
  EXPECT_THAT(strip_ansi(lines[1]),
              ::testing::MatchesRegex(".* WARN agent_backend::session: "
                                      "lib/log/test/log_test.cpp:[0-9]+: e=NotFound\\(3\\)"));
  EXPECT_THAT(strip_ansi(lines[2]), HasSubstr(" WARN spdlog: via facade"));
  // Covers both "info line", which only the capture may receive, and "facade info".
  EXPECT_THAT(out, Not(HasSubstr("info")));
  EXPECT_THAT(out, Not(HasSubstr("debug line")));
}

TEST(LogInit, LinesFromManyThreadsStayWhole) {
  testing::internal::CaptureStdout();
  (void)logging::init();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        // Each worker repeats its own letter 200 times, worker 0 an "a" and worker 3 a "d", so
        // text mixed in from another thread shows up.
        AGENT_LOG_WARN("download::queue", "slow worker", logging::field("worker", t),
                       logging::field("note", std::string(200, 'a' + t)));
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = lines_of(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 200u);
  // The back reference asks for 199 more copies of the first letter, 200 in all, so a note broken
  // by another line cannot match.
  const std::regex whole(
      R"(.*  WARN download::queue: \S+:\d+: slow worker worker=(\d) note="([a-d])\2{199}")");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(strip_ansi(line), whole)) << line;
}

}  // namespace
