/*
 * Pins down the JSON form of ItemCfg: what from_json accepts, what to_json writes back and the
 * exact message for each rejected text. Most tests run a table of rows through one loop and print
 * the input on failure, so that the broken row can be found. Rounding on writing is tested from
 * values set directly on the struct, and rounding on reading from number texts.
 */
#include "service_records/item_cfg.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace service_records {
namespace {

using test::at;
using test::message_of;
using test::secs;
using test::U;

// Pairs an input with the exact text expected after reading and writing it, which may differ from
// the input in order, spelling and members.
struct TextCase {
  std::string_view input;
  std::string_view written;
};

TEST(ItemCfgJson, ReadsAndWritesBack) {
  // The rows show what is dropped on writing: nulls, empty subtitle lists, unknown members and the
  // two `use`/`disable` flags when false. `seekable` is written in both states, and an empty
  // `metadata` object stays, because present and absent differ. The input names `src` and
  // `srclang` come out as `url` and `language`.
  const TextCase cases[] = {
      {"{}", R"({"seekable":true})"},
      {R"({"seekable":false})", R"({"seekable":false})"},
      {R"({"disablePlaybackRate":false,"useBookmarkCallback":false})", R"({"seekable":true})"},
      {R"({"disablePlaybackRate":true})", R"({"seekable":true,"disablePlaybackRate":true})"},
      {R"({"drm":null,"metadata":null,"returnUrl":null,"origin":null})", R"({"seekable":true})"},
      {R"({"subtitles":[]})", R"({"seekable":true})"},
      {R"({"metadata":{}})", R"({"metadata":{},"seekable":true})"},
      {R"({"drm":{"appId":"app","userId":"user","env":"prod"}})",
       R"({"drm":{"appId":"app","userId":"user","env":"prod"},"seekable":true})"},
      // no environment is filled in
      {R"({"drm":{"userId":"u","appId":"a"}})", R"({"drm":{"appId":"a","userId":"u"},"seekable":true})"},
      // user data: members in key byte order, a repeated key keeps its last value, numbers keep their kind
      {R"({"drm":{"appId":"a","userId":"u","userData":{"z":1,"a":[1.0,-2,18446744073709551615,100000000000000000000],"é":null,"Z":{"y":0,"x":1},"z":2}}})",
       R"({"drm":{"appId":"a","userId":"u","userData":{"Z":{"x":1,"y":0},"a":[1.0,-2,18446744073709551615,1e20],"z":2,"é":null}},"seekable":true})"},
      {R"({"drm":{"appId":"a","userId":"u","userData":null}})",
       R"({"drm":{"appId":"a","userId":"u"},"seekable":true})"},
      {R"({"drm":{"appId":"a","userId":"u","userData":"text"}})",
       R"({"drm":{"appId":"a","userId":"u","userData":"text"},"seekable":true})"},
      {R"({"metadata":{"duration":3600.5,"lastPlayedTime":90}})",
       R"({"metadata":{"lastPlayedTime":90.0,"duration":3600.5},"seekable":true})"},
      {R"({"metadata":{"lastPlayedTime":0.0000000015}})",
       R"({"metadata":{"lastPlayedTime":1e-9},"seekable":true})"},
      {R"({"metadata":{"expiresOn":-1}})", R"({"metadata":{"expiresOn":-1},"seekable":true})"},
      {R"({"metadata":{"title":"T","artworkUrl":"HTTP://Img.Example","downloadPath":"","expiresOn":1700000000}})",
       R"({"metadata":{"title":"T","artworkUrl":"http://img.example/","downloadPath":"","expiresOn":1700000000},"seekable":true})"},
      {R"({"returnUrl":"https://shop.example/back?x=1#top"})",
       R"({"returnUrl":"https://shop.example/back?x=1#top","seekable":true})"},
      {R"({"origin":"https://shop.example","unknown":{"deep":[[[]]]},"url":"ignored"})",
       R"({"seekable":true,"origin":"https://shop.example"})"},
      // every member, written in declaration order
      {R"({"origin":"o","useBookmarkCallback":true,"disablePlaybackRate":true,"seekable":false,"returnUrl":"https://r.example/",
           "subtitles":[{"src":"https://s.example/a.vtt","srclang":"en"}],"metadata":{"title":"t"},"drm":{"appId":"a","userId":"u"}})",
       R"({"drm":{"appId":"a","userId":"u"},"metadata":{"title":"t"},"subtitles":[{"url":"https://s.example/a.vtt","language":"en"}],"returnUrl":"https://r.example/","seekable":false,"disablePlaybackRate":true,"useBookmarkCallback":true,"origin":"o"})"},
  };
  for (const auto& c : cases) {
    auto cfg = ItemCfg::from_json(c.input);
    // An assertion is needed because the next line dereferences the result, which is undefined for
    // a failed read. It ends the test, so the rows after a failure do not run.
    ASSERT_TRUE(cfg.has_value()) << c.input << ": " << cfg.error().to_string();
    // Comparing text also fixes member order and number spelling. For example, a `lastPlayedTime`
    // of 0.0000000015 is 1.5 ns, is cut to 1 ns and comes back as `1e-9`.
    EXPECT_EQ(cfg->to_json(), c.written) << c.input;
  }
}

TEST(ItemCfgJson, EmptyObjectTakesTheDefaults) {
  // The blanks check that white space around the object is accepted.
  auto cfg = ItemCfg::from_json(" {} ");
  ASSERT_TRUE(cfg.has_value());
  // Ties the reader's defaults to those of the struct. The lines below state the values
  // themselves, so changing both together would still be noticed.
  EXPECT_EQ(*cfg, ItemCfg{});
  EXPECT_TRUE(cfg->seekable);
  EXPECT_FALSE(cfg->disable_playback_rate);
  EXPECT_FALSE(cfg->use_bookmark_callback);
  EXPECT_FALSE(cfg->drm || cfg->metadata || cfg->return_url || cfg->origin);
  EXPECT_TRUE(cfg->subtitles.empty());
}

TEST(ItemCfgJson, WritesValueForms) {
  ItemCfg cfg;
  cfg.metadata = MetadataCfg{};
  // Half a second past 100 rounds up, so 101 is expected, while the two durations keep their
  // nanoseconds as fractions.
  cfg.metadata->expires_on = at(100, 500'000'000);
  cfg.metadata->last_played_time = secs(1, 7);
  cfg.metadata->duration = Duration::from_nanos(15);
  EXPECT_EQ(
      cfg.to_json(),
      R"({"metadata":{"expiresOn":101,"lastPlayedTime":1.000000007,"duration":1.5e-8},"seekable":true})");
  // One nanosecond short of the half, so it rounds down to 100.
  cfg.metadata->expires_on = at(100, 499'999'999);
  // This is 10^16 seconds. Together with the 10000 ns below and the 15 ns above, it fixes which
  // sizes are written with an exponent: `1e16` and `1.5e-8` are, `0.00001` is not.
  cfg.metadata->last_played_time = secs(1'000'000'000'000'000'0);
  cfg.metadata->duration = secs(0, 10'000);
  EXPECT_EQ(cfg.to_json(),
            R"({"metadata":{"expiresOn":100,"lastPlayedTime":1e16,"duration":0.00001},"seekable":true})");
  // The nanoseconds count forward from -2 s, which gives -1.5 s. Halves round away from the epoch,
  // so -2 is written and not -1.
  cfg.metadata->expires_on = at(-2, 500'000'000);  // 1.5 s before 1970
  // The first 28 characters end just after `-2,`; the durations that follow are unchanged and were
  // compared above.
  EXPECT_EQ(cfg.to_json().substr(0, 28), R"({"metadata":{"expiresOn":-2,)");
}

TEST(ItemCfgJson, ReadsDurationsTowardZero) {
  struct Case {
    std::string_view number;
    Duration expected;
  } cases[] = {
      {"90", secs(90)},
      {"1.000000007", secs(1, 6)},
      {"1.000000001", secs(1, 1)},
      {"1.5e-8", secs(0, 14)},
      {"0.1", secs(0, 100'000'000)},
      {"-0.0", secs(0)},
      {"1e3", secs(1000)},
      {"86400.25", secs(86400, 250'000'000)},
  };
  for (const auto& c : cases) {
    // The number is pasted in as text, so the JSON reader sees its exact spelling; doubled braces
    // are literal ones to fmt.
    auto cfg = ItemCfg::from_json(fmt::format(R"({{"metadata":{{"duration":{}}}}})", c.number));
    ASSERT_TRUE(cfg.has_value()) << c.number << ": " << cfg.error().to_string();
    EXPECT_EQ(cfg->metadata->duration, c.expected) << c.number;
  }
}

// Pairs an input with the whole error message expected for it, so rewording a message breaks its
// row.
struct ErrorCase {
  std::string_view input;
  std::string_view message;
};

TEST(ItemCfgJson, RejectsWithItsReason) {
  // Null is refused for `subtitles` and `seekable`, although `drm` or `origin` accept it as
  // absent. Several rows sit at a limit: 9223372036854775807 fits in 64 signed bits but not in an
  // Instant, while one more fails earlier as an integer. `expiresOn` refuses `100.0` and `1e3`
  // because they are floats, though their values are whole. With both names absent from `drm`,
  // `appId` is the one reported.
  const ErrorCase cases[] = {
      {R"({"subtitles":null})", "invalid type: null, expected a sequence"},
      {R"({"seekable":null})", "invalid type: null, expected a boolean"},
      {R"({"seekable":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"useBookmarkCallback":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"drm":{"appId":"a"}})", "missing field `userId`"},
      {R"({"drm":{}})", "missing field `appId`"},
      {R"({"drm":{"appId":null,"userId":"u"}})", "invalid type: null, expected a string"},
      {R"({"drm":"a"})", R"(invalid type: string "a", expected struct DrmCfg)"},
      {R"({"seekable":true,"seekable":true})", "duplicate field `seekable`"},
      {R"({"drm":{"appId":"a","userId":"u","appId":"b"}})", "duplicate field `appId`"},
      {R"({"metadata":{"duration":-1}})", "cannot convert float seconds to Duration: value is negative"},
      {R"({"metadata":{"lastPlayedTime":-0.001}})",
       "cannot convert float seconds to Duration: value is negative"},
      {R"({"metadata":{"duration":18446744073709551615}})",
       "cannot convert float seconds to Duration: value is either too big or NaN"},
      {R"({"metadata":{"duration":1e300}})",
       "cannot convert float seconds to Duration: value is either too big or NaN"},
      {R"({"drm":{"appId":"a","userId":"u","userData":[1e400]}})", "number out of range"},
      {R"({"metadata":{"duration":"90"}})", R"(invalid type: string "90", expected f64)"},
      {R"({"metadata":{"expiresOn":1.5}})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"metadata":{"expiresOn":100.0}})", "invalid type: floating point `100.0`, expected i64"},
      {R"({"metadata":{"expiresOn":1e3}})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"metadata":{"expiresOn":9223372036854775808}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"metadata":{"expiresOn":9223372036854775807}})", "timestamp out of range: 9223372036854775807"},
      {R"({"returnUrl":"/relative/path"})",
       R"(invalid value: string "/relative/path", expected relative URL without a base)"},
      {R"({"metadata":{"artworkUrl":"thumb.png"}})",
       R"(invalid value: string "thumb.png", expected relative URL without a base)"},
      {R"({"subtitles":[{"url":"https://a.example/"},{"srclang":"en"}]})", "missing field `url`"},
      {R"([])", "invalid type: sequence, expected struct ItemCfg"},
      {R"("x")", R"(invalid type: string "x", expected struct ItemCfg)"},
  };
  for (const auto& c : cases) {
    // Expectations do not stop the loop, so one run shows each row that differs.
    EXPECT_EQ(message_of(ItemCfg::from_json(c.input)), c.message) << c.input;
  }
}

TEST(ItemCfgJson, RejectsMalformedText) {
  // These inputs break JSON itself and not the record's rules. The last row is an ordinary
  // literal, because a raw string would keep `\xff` as four characters instead of one invalid
  // byte.
  const ErrorCase cases[] = {
      {R"({"seekable":true} {})", "trailing characters"},      {R"({"seekable":trUe})", "expected ident"},
      {R"({"seekable":true)", "EOF while parsing an object"},  {"", "EOF while parsing a value"},
      {"{\"origin\":\"\xff\"}", "invalid unicode code point"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(ItemCfg::from_json(c.input)), c.message) << c.input;
}

TEST(ItemCfgJson, NestingStopsAt127Levels) {
  // The object counts as a level, so the loops add one array fewer than `depth`: nested(3) gives
  // `{"x":[[]]}`. ItemCfg has no member `x`, so this also shows that the limit holds inside
  // skipped values.
  auto nested = [](int depth) {
    // the outer object is the first level, the "x" member holds the rest
    std::string text = R"({"x":)";
    for (int i = 1; i < depth; ++i) text += '[';
    for (int i = 1; i < depth; ++i) text += ']';
    return text + "}";
  };
  EXPECT_TRUE(ItemCfg::from_json(nested(127)).has_value());
  EXPECT_EQ(message_of(ItemCfg::from_json(nested(128))), "recursion limit exceeded");
  // Far past the limit, where a reader that recursed without one could run out of stack.
  EXPECT_EQ(message_of(ItemCfg::from_json(nested(100000))), "recursion limit exceeded");
}

TEST(ItemCfgJson, HoldsParsedValues) {
  auto cfg = ItemCfg::from_json(
      R"({"drm":{"appId":"a","userId":"u","userData":{"k":[1]}},"returnUrl":"https://r.example","metadata":{"expiresOn":5,"duration":2.5}})");
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->drm->app_id, "a");
  // Compared as parsed values, so the spelling of the text plays no part.
  EXPECT_EQ(cfg->drm->user_data, json::Value::parse(R"({"k":[1]})"));
  // The input has no path, and parsing gives it the `/` seen here.
  EXPECT_EQ(cfg->return_url, U("https://r.example/"));
  EXPECT_EQ(cfg->metadata->expires_on, at(5));
  // 2.5 is exact in binary, so the cut to nanoseconds loses nothing.
  EXPECT_EQ(cfg->metadata->duration, secs(2, 500'000'000));
}

}  // namespace
}  // namespace service_records
