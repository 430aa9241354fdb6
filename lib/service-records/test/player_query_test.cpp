/*
 * Checks how three query strings are turned into records: stream, close and proxy. Pairs are split
 * and percent-decoded first, then matched to known keys by exact case. Unknown keys are ignored
 * even when repeated, but a repeated known key is an error. The session id, pd and reason may be
 * missing, while the proxy URL may not.
 */
#include "service_records/player_query.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace service_records {
namespace {

using test::U;

// Uses EXPECT because ASSERT returns without a value and so can't be used in a function that
// returns a string. If the query was accepted after all, the empty string keeps error() from being
// called on a result without one.
std::string error_of(const auto& result) {
  EXPECT_FALSE(result.has_value());
  return result ? std::string() : result.error().to_string();
}

// Keys are decoded before matching, so playback%2Dsession is found. Values split at the first =,
// which leaves a=b whole. A broken escape such as %zz stays as typed, and the lone byte FF becomes
// the three-byte replacement character.
TEST(StreamQueryRecord, ReadsKeysAndDefaults) {
  const struct {
    std::string_view query;
    StreamQuery expected;
  } cases[] = {
      {"playback-session=8f1c-2a&fallback=27893", {"8f1c-2a", false}},
      {"", {"", false}},
      {"&&fallback=1&fallback=2&", {"", false}},  // unknown keys are never counted
      {"pd=true", {"", true}},
      {"pd=false&playback-session=", {"", false}},
      {"playback%2Dsession=a+b%20c", {"a b c", false}},
      {"Playback-Session=x", {"", false}},
      {"playback-session=100%zz", {"100%zz", false}},
      {"playback-session=%FF", {"\xEF\xBF\xBD", false}},
      {"playback-session=a=b", {"a=b", false}},
  };
  for (const auto& c : cases) {
    auto q = read_stream_query(c.query);
    ASSERT_TRUE(q.has_value()) << c.query << ": " << q.error().to_string();
    EXPECT_EQ(*q, c.expected) << c.query;
  }
}

// A bare pd counts as an empty value, not as true or as absent. Value errors start with the key,
// while a duplicate names it in the message.
TEST(StreamQueryRecord, RejectsWithItsReason) {
  const struct {
    std::string_view query;
    std::string_view error;
  } cases[] = {
      {"pd=TRUE", "pd: provided string was not `true` or `false`"},
      {"pd=1", "pd: provided string was not `true` or `false`"},
      {"pd=yes", "pd: provided string was not `true` or `false`"},
      {"pd=", "pd: provided string was not `true` or `false`"},
      {"pd", "pd: provided string was not `true` or `false`"},
      {"pd=true&pd=true", "duplicate field `pd`"},
      {"playback-session=a&playback-session=a", "duplicate field `playback-session`"},
      {"pd=x&pd=true",
       "pd: provided string was not `true` or `false`"},  // the first value fails before the repeat is seen
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(read_stream_query(c.query)), c.error) << c.query;
  auto e = read_stream_query("pd=0");
  EXPECT_EQ(e.error().key(), "pd");
}

TEST(CloseQueryRecord, ReadsTheFinishReason) {
  const struct {
    std::string_view query;
    CloseQuery expected;
  } cases[] = {
      {"playback-session=s&reason=UserExited", {"s", PlaybackFinishReason::UserExited}},
      {"reason=Ended", {"", PlaybackFinishReason::Ended}},
      {"reason=Error&x=1", {"", PlaybackFinishReason::Error}},
      {"playback-session=s", {"s", std::nullopt}},
      {"", {"", std::nullopt}},
  };
  for (const auto& c : cases) {
    auto q = read_close_query(c.query);
    ASSERT_TRUE(q.has_value()) << c.query << ": " << q.error().to_string();
    EXPECT_EQ(*q, c.expected) << c.query;
  }
  // An empty reason is an unknown variant, unlike a missing one. The + in Ended+ decodes to a
  // space, and values are not trimmed before matching.
  const struct {
    std::string_view query;
    std::string_view error;
  } errors[] = {
      {"reason=userexited",
       "reason: unknown variant `userexited`, expected one of `Ended`, `Error`, `UserExited`"},
      {"reason=Ended+", "reason: unknown variant `Ended `, expected one of `Ended`, `Error`, `UserExited`"},
      {"reason=", "reason: unknown variant ``, expected one of `Ended`, `Error`, `UserExited`"},
      {"reason=Ended&reason=Ended", "duplicate field `reason`"},
  };
  for (const auto& c : errors) EXPECT_EQ(error_of(read_close_query(c.query)), c.error) << c.query;
}

TEST(ProxyQueryRecord, ReadsAnAbsoluteUrl) {
  auto q = read_proxy_query("url=https%3A%2F%2Fcdn.example%2Fsubs%2Fko.smi%3Fv%3D1&x=y");
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->url, U("https://cdn.example/subs/ko.smi?v=1"));
  // The + is decoded to a space before the URL is parsed, and the parser then writes that space as
  // %20. A caller who means a literal plus has to send %2B.
  auto plus = read_proxy_query("url=https://cdn.example/a+b.vtt");
  ASSERT_TRUE(plus.has_value());
  EXPECT_EQ(plus->url.href(), "https://cdn.example/a%20b.vtt");

  EXPECT_EQ(error_of(read_proxy_query("")), "missing field `url`");
  EXPECT_EQ(error_of(read_proxy_query("URL=https://a.example/")), "missing field `url`");
  EXPECT_EQ(error_of(read_proxy_query("url=ko.smi")), R"(url: relative URL without a base: "ko.smi")");
  EXPECT_EQ(error_of(read_proxy_query("url=https://a.example/&url=https://a.example/")),
            "duplicate field `url`");
}

}  // namespace
}  // namespace service_records
