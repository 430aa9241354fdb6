/*
 * Exercises the JSON forms of playback log entries, bookmarks and playback progress, plus the
 * debug text of the last two. Log entries are told apart by a type tag, either a member of an
 * object or the first element of an array; the other records use plain objects or positional
 * arrays. Reading tables compare values or rewritten text, and rejection tables compare complete
 * error messages, so a change of wording breaks them.
 */
#include "service_records/playback_log.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace service_records {
namespace {

using test::at;
using test::message_of;
using test::secs;

// The tag may come after the other members, so the reader can't rely on knowing the variant first.
// Members that a variant lacks are ignored, as with the rate on Paused. A position of -0.0 counts
// as zero, and 1.0000000001 s is cut to 1 s because nothing finer than a nanosecond is kept.
TEST(PlaybackLogRecord, ReadsEachVariantInBothForms) {
  using L = PlaybackLog;
  const struct {
    std::string_view input;
    PlaybackLog expected;
  } cases[] = {
      {R"({"type":"Paused","timestamp":100,"position":12.5})", {L::Paused{at(100), secs(12, 500'000'000)}}},
      {R"({"timestamp":100,"position":12.5,"type":"Paused"})", {L::Paused{at(100), secs(12, 500'000'000)}}},
      {R"({"type":"Paused","timestamp":100,"position":12.5,"rate":2})",
       {L::Paused{at(100), secs(12, 500'000'000)}}},
      {R"({"type":"Playing","timestamp":-1,"position":-0.0,"rate":1e3})",
       {L::Playing{at(-1), secs(0), 1000.0}}},
      {R"({"type":"Stopped","timestamp":7,"position":1.0000000001})", {L::Stopped{at(7), secs(1)}}},
      {R"({"type":"Seeking","timestamp":100,"position":12.5,"targetPosition":95})",
       {L::Seeking{at(100), secs(12, 500'000'000), secs(95)}}},
      {R"(["Stopped",100,30])", {L::Stopped{at(100), secs(30)}}},
      {R"(["Playing",100,12.5,1.0])", {L::Playing{at(100), secs(12, 500'000'000), 1.0}}},
      {R"(["Seeking",1,2,3])", {L::Seeking{at(1), secs(2), secs(3)}}},
  };
  for (const auto& c : cases) {
    auto log = deserialize_playback_log(c.input);
    ASSERT_TRUE(log.has_value()) << c.input << ": " << log.error().to_string();
    EXPECT_EQ(*log, c.expected) << c.input;
  }
  auto log = deserialize_playback_log(R"(["Seeking",1,2,3])");
  // For a seek, position() is where playback was, 2 s here, and not the target of 3 s.
  EXPECT_EQ(log->timestamp(), at(1));
  EXPECT_EQ(log->position(), secs(2));
}

// Lengths in the array form leave out the tag: ["Stopped",100] has length 1 against the 2 fields
// expected. Timestamps must be written as integers, so even 100.0 is refused, while positions take
// integers or fractions but no negative value. Tags match by exact case, and a repeated member
// fails even when both values are equal.
TEST(PlaybackLogRecord, RejectsWithItsReason) {
  const struct {
    std::string_view input;
    std::string_view message;
  } cases[] = {
      {R"({"type":"paused","timestamp":100,"position":1})",
       "unknown variant `paused`, expected one of `Playing`, `Paused`, `Stopped`, `Seeking`"},
      {R"({"type":1,"timestamp":100,"position":1})",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"timestamp":100,"position":1})", "missing field `type`"},
      {R"({"type":"Paused","type":"Paused","timestamp":100,"position":1})", "duplicate field `type`"},
      {R"({"type":"Seeking","timestamp":100,"position":1})", "missing field `targetPosition`"},
      {R"({"type":"Paused","timestamp":100.5,"position":1})",
       "invalid type: floating point `100.5`, expected i64"},
      {R"({"type":"Paused","timestamp":100.0,"position":1})",
       "invalid type: floating point `100.0`, expected i64"},
      {R"({"type":"Paused","timestamp":100,"position":-0.001})",
       "cannot convert float seconds to Duration: value is negative"},
      {R"({"type":"Paused","timestamp":100,"position":"12"})", R"(invalid type: string "12", expected f64)"},
      {R"({"type":"Paused","timestamp":100,"position":1,"position":2})", "duplicate field `position`"},
      {R"(["Stopped",100])", "invalid length 1, expected tuple variant PlaybackLog::Stopped with 2 elements"},
      {R"(["Stopped",100,30,1])",
       "invalid length 3, expected tuple variant PlaybackLog::Stopped with 2 elements"},
      {R"(["Playing",100,30])",
       "invalid length 2, expected tuple variant PlaybackLog::Playing with 3 elements"},
      {R"(["stopped",100,30])",
       "unknown variant `stopped`, expected one of `Playing`, `Paused`, `Stopped`, `Seeking`"},
      {R"([])", "invalid length 0, expected tuple variant of PlaybackLog"},
      {R"("Paused")", R"(invalid type: string "Paused", expected internally tagged enum PlaybackLog)"},
      {R"({"type":"Paused","timestamp":100,"position":1} [])", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(deserialize_playback_log(c.input)), c.message) << c.input;
}

// The written form names both members whichever way the input came, and a missing title turns into
// null. An empty title stays an empty string, so the two cases remain distinct after a round trip.
TEST(BookmarkRecord, ReadsBothFormsAndWritesTitleAsNull) {
  const struct {
    std::string_view input;
    std::string_view written;
  } cases[] = {
      {R"([{"pos":30}])", R"([{"title":null,"pos":30.0}])"},
      {R"([{"pos":30,"title":null,"note":{"x":1}}])", R"([{"title":null,"pos":30.0}])"},
      {R"([[null,30],["Intro",1.0000000001],{"title":"","pos":0}])",
       R"([{"title":null,"pos":30.0},{"title":"Intro","pos":1.0},{"title":"","pos":0.0}])"},
      {"[]", "[]"},
  };
  for (const auto& c : cases) {
    auto list = read_bookmark_list(c.input);
    ASSERT_TRUE(list.has_value()) << c.input << ": " << list.error().to_string();
    EXPECT_EQ(write_bookmark_list(*list), c.written) << c.input;
  }
}

// One bad entry discards the list, including the valid 5 s bookmark ahead of it. A surplus array
// element is reported as trailing characters, but a short array as a length error, because the
// title can't be dropped in this form even though an object may omit it.
TEST(BookmarkRecord, AListFailsAsAWhole) {
  const struct {
    std::string_view input;
    std::string_view message;
  } cases[] = {
      {R"([{"pos":5},{"pos":-1}])", "cannot convert float seconds to Duration: value is negative"},
      {R"([{"title":"a"}])", "missing field `pos`"},
      {R"([["a",1,2]])", "trailing characters"},
      {R"([{"pos":1,"pos":2}])", "duplicate field `pos`"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"({"pos":1})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(read_bookmark_list(c.input)), c.message) << c.input;
  // the array form lacks the required position
  EXPECT_EQ(message_of(read_bookmark_list("[[]]")),
            "invalid length 0, expected struct Bookmark with 2 elements");
  EXPECT_EQ(message_of(read_bookmark_list(R"([["t"]])")),
            "invalid length 1, expected struct Bookmark with 2 elements");
}

// In the array form play time comes first and watch time second. Both are required, and an unknown
// member is skipped.
TEST(PlaybackProgressRecord, ReadsAndWrites) {
  EXPECT_EQ(write_playback_progress({secs(10), secs(8, 250'000'000)}),
            R"({"playTime":10.0,"watchTime":8.25})");
  auto extra = read_playback_progress(R"({"playTime":10,"watchTime":8,"extra":true})");
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(*extra, (PlaybackProgress{secs(10), secs(8)}));
  auto array = read_playback_progress("[1.5,3]");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(*array, (PlaybackProgress{secs(1, 500'000'000), secs(3)}));
  EXPECT_EQ(message_of(read_playback_progress(R"({"playTime":10})")), "missing field `watchTime`");
  EXPECT_EQ(message_of(read_playback_progress("[1]")),
            "invalid length 1, expected struct PlaybackProgress with 2 elements");
}

// The title is quoted and escaped inside Some, and an absent one prints as None. Durations print
// as seconds with at least one decimal, so 40,000,000 ns reads 0.04s.
TEST(PlaybackRecords, DebugForms) {
  EXPECT_EQ((Bookmark{"a\"b", secs(30)}).debug(), R"(Bookmark { title: Some("a\"b"), pos: 30.0s })");
  EXPECT_EQ((Bookmark{std::nullopt, secs(1, 500'000'000)}).debug(), "Bookmark { title: None, pos: 1.5s }");
  EXPECT_EQ((PlaybackProgress{secs(10), secs(0, 40'000'000)}).debug(),
            "PlaybackProgress { play_time: 10.0s, watch_time: 0.04s }");
}

}  // namespace
}  // namespace service_records
