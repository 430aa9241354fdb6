/*
 * Covers the session start exchange: the request body, the answer with its settings, and the
 * settings text written for the page. Most cases go through the answer reader and then the
 * settings writer, so defaults added on reading become visible in the text. The writer withholds
 * the callback credential unless asked to include it and can refuse a value it can't express. The
 * last tests cover watermark position names, a callback payload that may be null, and the limits
 * of the play position.
 */
#include "service_records/session_records.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace service_records {
namespace {

using test::at;
using test::message_of;
using test::secs;
using test::U;

// Complete, since all seven members are required. Whole numbers such as 60 and 1 come back with a
// decimal part.
constexpr std::string_view kWatermark =
    R"({"interval":60,"duration":5.5,"position":"RandomInRegion3","textColor":"#fff","textOpacity":0.5,"textSize":1,"text":"viewer@example"})";

// Reads an answer and writes only its settings, credential included, so the tables can check that
// value too. After a failed read it returns an empty string, which matches no expected text, and
// thereby avoids using settings that aren't there.
std::string page_form(std::string_view answer) {
  auto response = read_create_session_response(answer);
  EXPECT_TRUE(response.has_value()) << answer << ": " << (response ? "" : response.error().to_string());
  if (!response) return {};
  return write_settings(response->settings, Secrets::kInclude).value();
}

TEST(SessionRecords, WritesTheRequestBody) {
  EXPECT_EQ(write_create_session_request({"Linux 6.1.0", "x64"}), R"({"os":"Linux 6.1.0","platform":"x64"})");
}

// Absent parts are filled in on reading. A callback without an interval gets 30 seconds, while an
// explicit 0 is kept. Missing watermark and callback are written as null, but content is written
// as an object even when the answer has none. Inside it the two members differ: an unknown
// lastSyncedAt is written as null, and an unknown lastPlayedTime is left out. As an array, content
// may be short or empty, so [1500] sets just the play position.
TEST(SessionRecords, ReadsTheAnswerAndWritesThePageForm) {
  const struct {
    std::string input;
    std::string settings;
  } cases[] = {
      {R"({"sessionId":"s1","settings":{}})",
       R"({"watermark":null,"callback":null,"content":{"lastSyncedAt":null}})"},
      {R"({"settings":{"watermark":null,"callback":null},"sessionId":"s1","extra":[{}]})",
       R"({"watermark":null,"callback":null,"content":{"lastSyncedAt":null}})"},
      {R"({"sessionId":"s","settings":{"callback":{"url":"https://cb.example"}}})",
       R"({"watermark":null,"callback":{"url":"https://cb.example/","interval":30.0,"authorization":null},"content":{"lastSyncedAt":null}})"},
      {R"({"sessionId":"s","settings":{"callback":{"url":"https://cb.example/r","interval":1.5,"authorization":"tok"}}})",
       R"({"watermark":null,"callback":{"url":"https://cb.example/r","interval":1.5,"authorization":"tok"},"content":{"lastSyncedAt":null}})"},
      {R"({"sessionId":"s","settings":{"callback":{"url":"https://cb.example/r","interval":0}}})",
       R"({"watermark":null,"callback":{"url":"https://cb.example/r","interval":0.0,"authorization":null},"content":{"lastSyncedAt":null}})"},
      {R"({"sessionId":"s","settings":{"callback":["https://cb.example/r",2,null]}})",
       R"({"watermark":null,"callback":{"url":"https://cb.example/r","interval":2.0,"authorization":null},"content":{"lastSyncedAt":null}})"},
      {R"({"sessionId":"s","settings":{"content":{"lastPlayedTime":1500,"lastSyncedAt":-1}}})",
       R"({"watermark":null,"callback":null,"content":{"lastPlayedTime":1500,"lastSyncedAt":-1}})"},
      {R"({"sessionId":"s","settings":{"content":{"lastPlayedTime":null,"lastSyncedAt":null}}})",
       R"({"watermark":null,"callback":null,"content":{"lastSyncedAt":null}})"},
      {R"({"sessionId":"s","settings":{"content":[1500]}})",
       R"({"watermark":null,"callback":null,"content":{"lastPlayedTime":1500,"lastSyncedAt":null}})"},
      {R"({"sessionId":"s","settings":{"content":[]}})",
       R"({"watermark":null,"callback":null,"content":{"lastSyncedAt":null}})"},
      {R"({"sessionId":"s","settings":{"watermark":)" + std::string(kWatermark) + "}}",
       R"({"watermark":{"interval":60.0,"duration":5.5,"position":"RandomInRegion3","textColor":"#fff","textOpacity":0.5,"textSize":1.0,"text":"viewer@example"},"callback":null,"content":{"lastSyncedAt":null}})"},
      {R"({"sessionId":"s","settings":{"watermark":[1,2,{"Center":null},"red",1e-7,12,"<b>x</b>"]}})",
       R"({"watermark":{"interval":1.0,"duration":2.0,"position":"Center","textColor":"red","textOpacity":1e-7,"textSize":12.0,"text":"<b>x</b>"},"callback":null,"content":{"lastSyncedAt":null}})"},
      {R"(["s",{}])", R"({"watermark":null,"callback":null,"content":{"lastSyncedAt":null}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_form(c.input), c.settings) << c.input;
}

TEST(SessionRecords, HoldsTheReadValues) {
  // The units differ between members: lastPlayedTime is in milliseconds, so 1500 gives 1.5 s,
  // while the callback interval and lastSyncedAt are in seconds.
  auto response = read_create_session_response(
      R"({"sessionId":"abc","settings":{"callback":{"url":"https://cb.example/r","interval":0.25},"content":{"lastPlayedTime":1500,"lastSyncedAt":1700000000}}})");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->session_id, "abc");
  EXPECT_EQ(response->settings.callback->url, U("https://cb.example/r"));
  EXPECT_EQ(response->settings.callback->interval, secs(0, 250'000'000));
  EXPECT_EQ(response->settings.callback->authorization, std::nullopt);
  EXPECT_EQ(response->settings.content.last_played_time, secs(1, 500'000'000));
  EXPECT_EQ(response->settings.content.last_synced_at, at(1'700'000'000));
}

// A member that may be missing need not accept null: content and the callback interval fail on
// null, although watermark and callback take it. An array for the callback must have exactly three
// elements, so the interval default applies only to the object form. A surplus element is a length
// error for the callback but trailing characters for content and for the answer itself. Play
// positions must be non-negative integers, so 1500.0 and -1 both fail.
TEST(SessionRecords, RejectsUndecodableAnswers) {
  // One row below drops the closing brace of this text with substr and adds a second position
  // before closing it again, which makes the duplicate the only error.
  const std::string wm(kWatermark);
  const struct {
    std::string input;
    std::string_view message;
  } cases[] = {
      {R"({"sessionId":"s","settings":{"content":null}})",
       "invalid type: null, expected struct ContentSettings"},
      {R"({"sessionId":"s","settings":null})", "invalid type: null, expected struct Settings"},
      {R"({"sessionId":"s"})", "missing field `settings`"},
      {R"({"settings":{}})", "missing field `sessionId`"},
      {R"({"sessionId":"s","sessionId":"t","settings":{}})", "duplicate field `sessionId`"},
      {R"({"sessionId":"s","settings":{"callback":{}}})", "missing field `url`"},
      {R"({"sessionId":"s","settings":{"callback":{"url":"cb.example/r"}}})",
       R"(invalid value: string "cb.example/r", expected relative URL without a base)"},
      {R"({"sessionId":"s","settings":{"callback":{"url":"https://cb.example","interval":-1}}})",
       "cannot convert float seconds to Duration: value is negative"},
      {R"({"sessionId":"s","settings":{"callback":{"url":"https://cb.example","interval":"30"}}})",
       R"(invalid type: string "30", expected f64)"},
      {R"({"sessionId":"s","settings":{"callback":{"url":"https://cb.example","interval":null}}})",
       "invalid type: null, expected f64"},
      {R"({"sessionId":"s","settings":{"callback":{"url":"https://cb.example","url":"https://cb.example"}}})",
       "duplicate field `url`"},
      {R"({"sessionId":"s","settings":{"callback":["https://cb.example",30]}})",
       "invalid length 2, expected struct CallbackSettings with 3 elements"},
      {R"({"sessionId":"s","settings":{"callback":["https://cb.example",30,null,1]}})",
       "invalid length 4, expected struct CallbackSettings with 3 elements"},
      {R"({"sessionId":"s","settings":{"content":{"lastPlayedTime":1500.0}}})",
       "invalid type: floating point `1500.0`, expected u64"},
      {R"({"sessionId":"s","settings":{"content":{"lastPlayedTime":-1}}})",
       "invalid type: integer `-1`, expected u64"},
      {R"({"sessionId":"s","settings":{"content":{"lastSyncedAt":1.5}}})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"sessionId":"s","settings":{"content":[1,2,3]}})", "trailing characters"},
      {R"({"sessionId":"s","settings":{"watermark":{"interval":1}}})", "missing field `duration`"},
      {R"({"sessionId":"s","settings":{"watermark":)" + wm.substr(0, wm.size() - 1) +
           R"(,"position":"Center"}}})",
       "duplicate field `position`"},
      {R"({"sessionId":"s","settings":{"watermark":)" +
           std::string(
               R"({"interval":60,"duration":5.5,"position":"center","textColor":"#fff","textOpacity":0.5,"textSize":1,"text":"t"})") +
           "}}",
       "unknown variant `center`, expected one of `TopLeft`, `TopRight`, `BottomLeft`, `BottomRight`, "
       "`Center`, `RandomInRegion1`, "
       "`RandomInRegion2`, `RandomInRegion3`, `RandomInRegion4`, `RandomInRegion5`, `RandomInRegion6`, "
       "`RandomInRegionAll`"},
      {R"({"sessionId":"s","settings":{"watermark":[1,2,4,"red",1,1,"t"]}})",
       "invalid type: integer `4`, expected enum WatermarkPosition"},
      {R"({"sessionId":"s","settings":{"watermark":[1,2,"Center","red",1,1]}})",
       "invalid length 6, expected struct WatermarkSettings with 7 elements"},
      {R"(["s"])", "invalid length 1, expected struct CreateSessionResponse with 2 elements"},
      {R"(["s",{},1])", "trailing characters"},
      {R"({"sessionId":"s","settings":{}} x)", "trailing characters"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message_of(read_create_session_response(c.input)), c.message) << c.input;
}

// Walks the enumerators by number, which relies on them running from 0 without gaps and on
// RandomInRegionAll being the last. A position added after it would not be tested here until the
// loop bound is moved.
TEST(SessionRecords, EveryWatermarkPositionReadsByItsName) {
  for (int i = 0; i <= static_cast<int>(WatermarkPosition::RandomInRegionAll); ++i) {
    const auto position = static_cast<WatermarkPosition>(i);
    const std::string name(to_string(position));
    // Each name is read both as a plain string and as an object with that key and a null value.
    // Writing uses the plain string alone.
    for (const std::string& form : {'"' + name + '"', "{\"" + name + "\":null}"}) {
      json::Reader r(form);
      auto read = json::read<WatermarkPosition>(r);
      ASSERT_TRUE(read.has_value()) << form;
      EXPECT_EQ(*read, position);
    }
    EXPECT_EQ(json::to_string(position), '"' + name + '"');
  }
}

// A null payload is a successful read of nothing, so the outer result holds a value and the inner
// optional is empty. That is why the second case dereferences twice, once for the result and once
// for the optional. A missing interval becomes 30 seconds here as well.
TEST(SessionRecords, CallbackSettingsPayloadMayBeNull) {
  auto none = read_callback_settings_payload(" null ");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
  auto some = read_callback_settings_payload(R"({"url":"https://cb.example/r","authorization":"k"})");
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(**some, (CallbackSettings{U("https://cb.example/r"), secs(30), "k"}));
  EXPECT_EQ(message_of(read_callback_settings_payload("1")),
            "invalid type: integer `1`, expected struct CallbackSettings");
}

// Withholding is the default, so a caller has to pass kInclude to get the credential out. The
// member stays in the text as null, the same form as a callback that never had one, so the page
// can't tell the two apart. Absent settings are written as a plain null.
TEST(SessionRecords, PageFormWithholdsTheCallbackCredential) {
  Settings settings;
  settings.callback = CallbackSettings{U("https://cb.example/r"), secs(15), "secret-token"};
  const auto page = write_settings(settings);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(
      *page,
      R"({"watermark":null,"callback":{"url":"https://cb.example/r","interval":15.0,"authorization":null},"content":{"lastSyncedAt":null}})");
  EXPECT_EQ(write_settings(settings, Secrets::kInclude).value().find("secret-token") != std::string::npos,
            true);
  EXPECT_EQ(write_settings(std::nullopt).value(), "null");
}

TEST(SessionRecords, WritingRefusesAPositionBeyondMilliseconds) {
  Settings settings;
  // The milliseconds must fit an unsigned 64-bit integer. The largest value, 18446744073709551615,
  // splits into these seconds and a remainder of 615 ms, and it is still written in full.
  settings.content.last_played_time = secs(18'446'744'073'709'551ull, 615'000'000);  // 2^64 - 1 ms
  EXPECT_EQ(
      write_settings(settings).value(),
      R"({"watermark":null,"callback":null,"content":{"lastPlayedTime":18446744073709551615,"lastSyncedAt":null}})");
  // The limit applies after rounding: 615.5 ms rounds to 616, one past the largest value. The
  // writer then returns an error for the settings as a whole and neither clamps the number nor
  // leaves the member out.
  settings.content.last_played_time = secs(18'446'744'073'709'551ull, 615'500'000);  // rounds up to 2^64 ms
  auto refused = write_settings(settings);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt::format("{}", refused.error()), "last played time out of range");
  // The same settings object can be written again once the value fits, since a refusal leaves it
  // unchanged. Here 1000.5 ms becomes 1001.
  settings.content.last_played_time = secs(1, 500'000);  // half a millisecond rounds up
  EXPECT_EQ(write_settings(settings).value(),
            R"({"watermark":null,"callback":null,"content":{"lastPlayedTime":1001,"lastSyncedAt":null}})");
}

}  // namespace
}  // namespace service_records
