/*
 * Checks how an item configuration travels inside a media URL: written as JSON, turned into
 * unpadded base64url and carried as the value of the _kxvo_item_cfg_ query pair. The tests follow
 * that path both ways, from the bare encoding through adding, replacing and removing the pair to
 * reading it back. Reading from a URL reduces a failure to nullopt, whereas decoding the bare
 * value tells which step failed.
 */
#include <gtest/gtest.h>

#include "records_test_util.hpp"
#include "service_records/item_cfg.hpp"
#include "url/base64.hpp"

namespace service_records {
namespace {

using test::at;
using test::secs;
using test::U;

// base64url of {"seekable":true}
constexpr std::string_view kDefaultValue = "eyJzZWVrYWJsZSI6dHJ1ZX0";

// Gives nested and top-level fields distinct values, so one lost on the way shows up in an
// equality check. The times survive the trip exactly: the expiry is a whole second, and a double
// holds 90.5 s and 3600 s without error.
ItemCfg rich_cfg() {
  ItemCfg cfg;
  cfg.drm = DrmCfg{"app", "user", json::Value::parse(R"({"b":[1,2.5,"x"],"a":null})"), "stage"};
  cfg.metadata = MetadataCfg{"Title & more",    U("https://img.example/a.png"), "key/1",
                             at(1'700'000'000), secs(90, 500'000'000),          secs(3600)};
  cfg.subtitles = {Subtitle{U("https://s.example/ko.smi"), "ko", "한국어", SubtitleMode::Showing},
                   Subtitle{U("https://s.example/en.vtt"), std::nullopt, std::nullopt, std::nullopt}};
  cfg.return_url = U("https://shop.example/back?x=1");
  cfg.seekable = false;
  cfg.disable_playback_rate = true;
  cfg.use_bookmark_callback = true;
  cfg.origin = "https://shop.example";
  return cfg;
}

TEST(ItemCfgUrl, EncodesAsUnpaddedBase64UrlOfTheJson) {
  // A default configuration shrinks to one member: empty ones are left out, but seekable is
  // written even at its default. Its 17 bytes make 23 characters, five groups of four and a last
  // group of three, where padding would have added one more.
  EXPECT_EQ(ItemCfg{}.encode(), kDefaultValue);
  const ItemCfg cfg = rich_cfg();
  const std::string encoded = cfg.encode();
  EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(url::base64url_decode(encoded).value(), cfg.to_json());
}

struct UrlCase {
  std::string input;
  std::string appended;  // with ItemCfg{} appended
  std::string removed;
};

// Appending drops every earlier pair with this key and puts the new one last, ahead of the
// fragment, so the pairs x and y between a, b and c become a single one after c. Both operations
// rewrite the query: %20 turns into +, flag gains an =, and the empty pair in && vanishes. Removal
// leaves a bare ? when no pairs remain, even if the input had no query.
TEST(ItemCfgUrl, AppendAndRemoveKeepOtherPairsAndTheFragment) {
  const std::string v(kDefaultValue);
  const UrlCase cases[] = {
      {"https://media.example/v.mp4", "https://media.example/v.mp4?_kxvo_item_cfg_=" + v,
       "https://media.example/v.mp4?"},
      {"https://media.example/v.mp4#t=5", "https://media.example/v.mp4?_kxvo_item_cfg_=" + v + "#t=5",
       "https://media.example/v.mp4?#t=5"},
      {"https://media.example/v.mp4?_kxvo_item_cfg_=abc#t",
       "https://media.example/v.mp4?_kxvo_item_cfg_=" + v + "#t", "https://media.example/v.mp4?#t"},
      {"https://media.example/v?a=1&_kxvo_item_cfg_=x&b=2&_kxvo_item_cfg_=y&c=3",
       "https://media.example/v?a=1&b=2&c=3&_kxvo_item_cfg_=" + v, "https://media.example/v?a=1&b=2&c=3"},
      // other pairs come back normalised
      {"https://media.example/v?q=a%20b&flag&&x=%7E&k=%2B",
       "https://media.example/v?q=a+b&flag=&x=%7E&k=%2B&_kxvo_item_cfg_=" + v,
       "https://media.example/v?q=a+b&flag=&x=%7E&k=%2B"},
      {"https://media.example/v?name=%ED%95%9C&_kxvo_item_cfg_",
       "https://media.example/v?name=%ED%95%9C&_kxvo_item_cfg_=" + v,
       "https://media.example/v?name=%ED%95%9C"},
      // a percent-encoded key is the key too
      {"https://media.example/v?%5Fkxvo_item_cfg_=zz&a=b", "https://media.example/v?a=b&_kxvo_item_cfg_=" + v,
       "https://media.example/v?a=b"},
      {"file:///data/content/12.mp4", "file:///data/content/12.mp4?_kxvo_item_cfg_=" + v,
       "file:///data/content/12.mp4?"},
      {"http://127.0.0.1:5225/stream/a.mp4?playback-session=p&fallback=1",
       "http://127.0.0.1:5225/stream/a.mp4?playback-session=p&fallback=1&_kxvo_item_cfg_=" + v,
       "http://127.0.0.1:5225/stream/a.mp4?playback-session=p&fallback=1"},
  };
  for (const auto& c : cases) {
    const url::Url input = U(c.input);
    EXPECT_EQ(ItemCfg::append_to_url(input, ItemCfg{}).href(), c.appended) << c.input;
    EXPECT_EQ(ItemCfg::remove_from_url(input).href(), c.removed) << c.input;
    EXPECT_EQ(input.href(), U(c.input).href());  // the input is left alone
  }
}

TEST(ItemCfgUrl, RoundTripsThroughAMediaUrl) {
  const url::Url media = U("https://media.example/v.mp4?token=a+b&_kxvo_item_cfg_=old#t=30");
  const ItemCfg cfg = rich_cfg();
  const url::Url carried = ItemCfg::append_to_url(media, cfg);
  EXPECT_EQ(ItemCfg::from_url(carried), cfg);
  EXPECT_EQ(ItemCfg::remove_from_url(carried).href(), "https://media.example/v.mp4?token=a+b#t=30");
  EXPECT_EQ(ItemCfg::from_url(ItemCfg::remove_from_url(carried)), std::nullopt);

  // appending again replaces the configuration
  const url::Url again = ItemCfg::append_to_url(carried, ItemCfg{});
  EXPECT_EQ(ItemCfg::from_url(again), ItemCfg{});
  // First and last position agree just when the key occurs once, since the check above already
  // rules out its absence.
  EXPECT_EQ(again.href().find("_kxvo_item_cfg_"), again.href().rfind("_kxvo_item_cfg_"));
}

// The expiry is written as whole seconds, with halves rounded away from zero: 10.6 becomes 11,
// 10.4 becomes 10 and -10.5 becomes -11. Durations travel as fractional seconds and are cut, not
// rounded, to a nanosecond on reading, so 1.000000007 s comes back with 6 ns and 15 ns comes back
// as 14.
TEST(ItemCfgUrl, TimesComeBackInTheirWireForms) {
  struct Case {
    Instant expires_on;
    Duration duration;
    Instant expires_back;
    Duration duration_back;
  } cases[] = {
      {at(10, 600'000'000), secs(1, 7), at(11), secs(1, 6)},
      {at(10, 400'000'000), secs(1, 1), at(10), secs(1, 1)},
      {at(-10, -500'000'000), Duration::from_nanos(15), at(-11), secs(0, 14)},
  };
  for (const auto& c : cases) {
    ItemCfg cfg;
    cfg.metadata = MetadataCfg{};
    cfg.metadata->expires_on = c.expires_on;
    cfg.metadata->duration = c.duration;
    auto back = ItemCfg::from_url(ItemCfg::append_to_url(U("https://m.example/v"), cfg));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->metadata->expires_on, c.expires_back);
    EXPECT_EQ(back->metadata->duration, c.duration_back);
  }
}

// A missing pair, bad base64 and JSON that does not fit all end in the same nullopt. The default
// value closes with a three-character group that has two spare bits: its last character 0 stands
// for 52 and leaves them clear, while 1 stands for 53 and sets one, so that spelling is refused.
TEST(ItemCfgUrl, ValuesThatDoNotDecodeGiveNone) {
  const std::string v(kDefaultValue);
  const std::string padded = url::base64url_encode(std::string_view(R"({"seekable":false})")) + "==";
  const struct {
    std::string query;
    bool carries;
  } cases[] = {
      {"_kxvo_item_cfg_=" + v, true},
      {"_kxvo_item_cfg_=" + v + ".sig-nature.more", true},  // the part from the first "." is not decoded
      {"_kxvo_item_cfg_=" + v + ".", true},
      {"", false},
      {"other=" + v, false},
      {"_kxvo_item_cfg_=", false},
      {"_kxvo_item_cfg_=" + padded, false},
      {"_kxvo_item_cfg_=" + v + "=", false},
      {"_kxvo_item_cfg_=eyJzZWVrYWJsZSI6dHJ1ZX0+", false},  // "+" arrives as a space
      {"_kxvo_item_cfg_=eyJzZWVrYWJsZSI6dHJ1ZX0/", false},
      {"_kxvo_item_cfg_=eyJzZWVrYWJsZSI6dHJ1ZX1", false},   // leftover bits set in the last character
      {"_kxvo_item_cfg_=eyJzZWVrYWJsZSI6dHJ1ZX0A", false},  // a single character in the last group
      {"_kxvo_item_cfg_=" + url::base64url_encode(std::string_view(R"({"drm":{"appId":"a"}})")), false},
      {"_kxvo_item_cfg_=" + url::base64url_encode(std::string_view(R"({"seekable":true)")), false},
      {"_kxvo_item_cfg_=" + url::base64url_encode(std::string_view("\xff\xfe")), false},
      // the later of two pairs wins, valid or not
      {"_kxvo_item_cfg_=" + v + "&_kxvo_item_cfg_=%%%", false},
      {"_kxvo_item_cfg_=%%%&_kxvo_item_cfg_=" + v, true},
  };
  for (const auto& c : cases) {
    const url::Url media = U("https://m.example/v" + (c.query.empty() ? std::string() : "?" + c.query));
    EXPECT_EQ(ItemCfg::from_url(media).has_value(), c.carries) << media.href();
  }
  EXPECT_EQ(ItemCfg::from_url(U("https://m.example/v?_kxvo_item_cfg_=" + v + ".x")), ItemCfg{});
}

TEST(ItemCfgUrl, DecodeReportsTheFailingStep) {
  // The first four characters are already a full group, so the == after them is surplus and counts
  // as a padding error, not as a bad byte.
  auto padding = ItemCfg::decode("eyJ9==");
  ASSERT_FALSE(padding.has_value());
  EXPECT_TRUE(padding.error().is_base64());
  EXPECT_EQ(padding.error().debug(), "Base64Decode(InvalidPadding)");

  auto bad_byte = ItemCfg::decode("ey J9");
  ASSERT_FALSE(bad_byte.has_value());
  EXPECT_EQ(bad_byte.error().debug(), "Base64Decode(InvalidByte(2, 32))");
  EXPECT_EQ(bad_byte.error().to_string(), "invalid base64: Invalid symbol 32, offset 2.");

  // Column 20 is the closing brace of the drm object, the point where the missing key becomes
  // certain.
  auto json = ItemCfg::decode(url::base64url_encode(std::string_view(R"({"drm":{"appId":"a"}})")));
  ASSERT_FALSE(json.has_value());
  EXPECT_FALSE(json.error().is_base64());
  EXPECT_EQ(json.error().debug(), R"(Json(Error("missing field `userId`", line: 1, column: 20)))");
  EXPECT_EQ(fmt::format("{}", json.error()),
            "invalid item configuration: missing field `userId` at line 1 column 20");
}

}  // namespace
}  // namespace service_records
