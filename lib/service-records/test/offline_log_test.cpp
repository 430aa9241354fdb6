/*
 * Pins down the stored JSON form of an offline playback log, including its field order and number
 * formats. One sample log and its expected text serve the writing, reading and withholding tests,
 * so a change to either must be matched in the other. Further tables read looser spellings and
 * write them back in the one canonical form, or check the exact message for input that is refused.
 */
#include "service_records/offline_log.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace service_records {
namespace {

using test::at;
using test::message_of;
using test::secs;
using test::U;

// The first item fills every member and the second leaves all but the session id empty, so both
// sides of each optional are covered. The upper-case URL scheme and host, the z key ahead of a,
// and the half second in the stop time are there to be changed by writing.
OfflinePlaybackLog sample_log() {
  OfflinePlaybackLog log{
      "app", "user",     json::Value::parse(R"({"z":1,"a":"x"})"), U("HTTPS://Media.Example/v.mp4"),
      {},    "token-123"};
  log.items.push_back({"sess-1", at(100), at(160, 500'000'000), secs(59, 250'000'000), secs(3600),
                       PlaybackProgress{secs(50), secs(25)}, PlaybackFinishReason::UserExited});
  log.items.push_back(
      {"sess-2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  return log;
}

// Compared with the sample, user data keys are sorted, the URL scheme and host are in lower case,
// and the stop time of 160.5 s has become 161. Points in time are whole numbers, while durations
// keep a decimal part even when whole, as in 3600.0. Empty optionals are written as null, not left
// out.
constexpr std::string_view kSampleText =
    R"({"appId":"app","userId":"user","userData":{"a":"x","z":1},"mediaUrl":"https://media.example/v.mp4","items":[)"
    R"({"sessionId":"sess-1","startedAt":100,"stoppedAt":161,"position":59.25,"duration":3600.0,"progress":{"playTime":50.0,"watchTime":25.0},"finishReason":"UserExited"},)"
    R"({"sessionId":"sess-2","startedAt":null,"stoppedAt":null,"position":null,"duration":null,"progress":null,"finishReason":null}],"authKey":"token-123"})";

TEST(OfflineLog, WritesTheFileForm) {
  EXPECT_EQ(write_offline_playback_log(sample_log(), Secrets::kInclude), kSampleText);
}

TEST(OfflineLog, ReadsWhatItWrites) {
  // Whitespace after the closing brace is accepted, whereas a second value there is an error, as
  // the rejection table shows.
  auto log = read_offline_playback_log(std::string(kSampleText) + " \n");
  ASSERT_TRUE(log.has_value()) << log.error().to_string();
  auto expected = sample_log();
  expected.items[0].stopped_at = at(161);  // written to the whole second
  EXPECT_EQ(*log, expected);
}

// The key goes as well as its value, so the text ends right after the item list. Text in this form
// can't be read back as a log, because the reader requires authKey.
TEST(OfflineLog, WithheldFormLeavesTheAccessTokenOut) {
  const std::string text = write_offline_playback_log(sample_log(), Secrets::kWithhold);
  EXPECT_EQ(text.find("token-123"), std::string::npos);
  EXPECT_EQ(text.find("authKey"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("finishReason":null}]})"));
}

// Each input is read and then written, which shows what the reader filled in. Missing user data
// and item details become null, unknown keys are skipped with their nested values, and key order
// is free. Array forms work for the log, its items and the progress, and a finish reason may be a
// plain string or an object such as {"Ended":null}. An empty authKey is accepted; only its absence
// or a null is refused.
TEST(OfflineLog, ReadsStoredForms) {
  const struct {
    std::string_view input;
    std::string_view written;
  } cases[] = {
      {R"({"appId":"a","userId":"u","mediaUrl":"https://m.example","items":[],"authKey":"k"})",
       R"({"appId":"a","userId":"u","userData":null,"mediaUrl":"https://m.example/","items":[],"authKey":"k"})"},
      {R"({"authKey":"k","items":[{"sessionId":"s","extra":[1]}],"mediaUrl":"https://m.example/v","userData":null,"userId":"u","appId":"a","more":{}})",
       R"({"appId":"a","userId":"u","userData":null,"mediaUrl":"https://m.example/v","items":[{"sessionId":"s","startedAt":null,"stoppedAt":null,"position":null,"duration":null,"progress":null,"finishReason":null}],"authKey":"k"})"},
      {R"(["a","u",[1,"two"],"https://m.example/v",[["s",1,2,3.5,4,[1,2],{"Ended":null}]],"k"])",
       R"({"appId":"a","userId":"u","userData":[1,"two"],"mediaUrl":"https://m.example/v","items":[{"sessionId":"s","startedAt":1,"stoppedAt":2,"position":3.5,"duration":4.0,"progress":{"playTime":1.0,"watchTime":2.0},"finishReason":"Ended"}],"authKey":"k"})"},
      {R"({"appId":"a","userId":"u","mediaUrl":"https://m.example/v","items":[["s",null,null,null,null,null,null]],"authKey":"k"})",
       R"({"appId":"a","userId":"u","userData":null,"mediaUrl":"https://m.example/v","items":[{"sessionId":"s","startedAt":null,"stoppedAt":null,"position":null,"duration":null,"progress":null,"finishReason":null}],"authKey":"k"})"},
      {R"({"appId":"a","userId":"u","mediaUrl":"https://m.example/v","items":[{"sessionId":"s","finishReason":"Error","startedAt":-5}],"authKey":""})",
       R"({"appId":"a","userId":"u","userData":null,"mediaUrl":"https://m.example/v","items":[{"sessionId":"s","startedAt":-5,"stoppedAt":null,"position":null,"duration":null,"progress":null,"finishReason":"Error"}],"authKey":""})"},
  };
  for (const auto& c : cases) {
    auto log = read_offline_playback_log(c.input);
    ASSERT_TRUE(log.has_value()) << c.input << ": " << log.error().to_string();
    EXPECT_EQ(write_offline_playback_log(*log, Secrets::kInclude), c.written) << c.input;
  }
}

// An item written as an array must have exactly seven elements, so 1, 5 and 8 are all length
// errors, even where the rest could have been null. Points in time must be integers, which is why
// 100.5 fails, and finish reasons are case-sensitive. The last row keeps 120 characters of the
// sample, which stop right after the first item's sessionId key, inside an open object.
TEST(OfflineLog, RejectsWithItsReason) {
  // The items come last here, so each row below adds its list and the final brace to complete the
  // document.
  const std::string head =
      R"({"appId":"a","userId":"u","mediaUrl":"https://m.example/v","authKey":"k","items":)";
  const struct {
    std::string input;
    std::string_view message;
  } cases[] = {
      {R"({"appId":"a","userId":"u","mediaUrl":"https://m.example/v","items":[]})",
       "missing field `authKey`"},
      {R"({"appId":"a","userId":"u","mediaUrl":"https://m.example/v","authKey":"k"})",
       "missing field `items`"},
      {R"({"userId":"u","mediaUrl":"https://m.example/v","items":[],"authKey":"k"})",
       "missing field `appId`"},
      {R"({"appId":"a","userId":"u","mediaUrl":"v.mp4","items":[],"authKey":"k"})",
       R"(invalid value: string "v.mp4", expected relative URL without a base)"},
      {R"({"appId":"a","appId":"a","userId":"u","mediaUrl":"https://m.example/v","items":[],"authKey":"k"})",
       "duplicate field `appId`"},
      {R"({"appId":"a","userId":"u","mediaUrl":"https://m.example/v","items":null,"authKey":"k"})",
       "invalid type: null, expected a sequence"},
      {R"({"appId":"a","userId":"u","mediaUrl":"https://m.example/v","items":[],"authKey":null})",
       "invalid type: null, expected a string"},
      {head + R"([{"sessionId":"s","startedAt":100.5}]})",
       "invalid type: floating point `100.5`, expected i64"},
      {head + R"([{"sessionId":"s","position":-1}]})",
       "cannot convert float seconds to Duration: value is negative"},
      {head + R"([{"sessionId":"s","finishReason":"ended"}]})",
       "unknown variant `ended`, expected one of `Ended`, `Error`, `UserExited`"},
      {head + R"([{"sessionId":"s","progress":{"playTime":1}}]})", "missing field `watchTime`"},
      {head + R"([{"sessionId":"s","stoppedAt":1,"stoppedAt":2}]})", "duplicate field `stoppedAt`"},
      {head + R"([{"startedAt":1}]})", "missing field `sessionId`"},
      {head + R"([{"sessionId":"s"},{"sessionId":5}]})", "invalid type: integer `5`, expected a string"},
      {head + R"([["s"]]})", "invalid length 1, expected struct OfflinePlaybackLogItem with 7 elements"},
      {head + R"([["s",null,null,null,null]]})",
       "invalid length 5, expected struct OfflinePlaybackLogItem with 7 elements"},
      {head + R"([["s",null,null,null,null,null,null,null]]})",
       "invalid length 8, expected struct OfflinePlaybackLogItem with 7 elements"},
      {R"(["a","u",null,"https://m.example/v",[]])",
       "invalid length 5, expected struct OfflinePlaybackLog with 6 elements"},
      {std::string(kSampleText) + " {}", "trailing characters"},
      {"null", "invalid type: null, expected struct OfflinePlaybackLog"},
      {"", "EOF while parsing a value"},
      {std::string(kSampleText).substr(0, 120), "EOF while parsing an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(read_offline_playback_log(c.input)), c.message) << c.input;
}

// Writes the items as a bare array, without the log around them and so without its authKey. Empty
// optionals appear as null, just as in the full log.
TEST(OfflineLog, WritesItemListsForCallbacks) {
  EXPECT_EQ(write_offline_playback_log_items({}), "[]");
  EXPECT_EQ(
      write_offline_playback_log_items({sample_log().items[1]}),
      R"([{"sessionId":"sess-2","startedAt":null,"stoppedAt":null,"position":null,"duration":null,"progress":null,"finishReason":null}])");
}

}  // namespace
}  // namespace service_records
