/*
 * Checks how an item's metadata is stored and read back. Decoding accepts two forms: the current
 * one with an itemCfg object, and an older one with flat keys that is converted into the same
 * structure. Writing produces the current form only, so a decoded text need not come back as it
 * was. A separate page form omits the access token. Malformed text is refused as a whole, with no
 * partial result.
 */
#include "download/metadata.hpp"

#include <string>

#include <gtest/gtest.h>

namespace download {
namespace {

// An absent value loses its key altogether; it is not written as null.
TEST(MetadataWrite, LeavesAbsentValuesOut) {
  EXPECT_EQ(serialize_metadata(Metadata{}), "{}");
  EXPECT_EQ(serialize_metadata(Metadata{.auth_key = "tok", .item_cfg = std::nullopt}),
            R"({"authKey":"tok"})");
}

// An empty object counts as the older form, so decoding still builds a configuration: metadata
// present but blank, and seekable on. Writing it again therefore gives more than "{}".
TEST(MetadataDecode, EmptyObjectGetsTheDefaultConfiguration) {
  auto m = decode_stored_metadata("{}");
  ASSERT_TRUE(m.has_value());
  EXPECT_FALSE(m->auth_key);
  ASSERT_TRUE(m->item_cfg);
  EXPECT_FALSE(m->item_cfg->drm);
  ASSERT_TRUE(m->item_cfg->metadata);
  EXPECT_EQ(*m->item_cfg->metadata, service_records::MetadataCfg{});
  EXPECT_TRUE(m->item_cfg->subtitles.empty());
  EXPECT_TRUE(m->item_cfg->seekable);
  EXPECT_FALSE(m->item_cfg->disable_playback_rate);
  EXPECT_FALSE(m->item_cfg->use_bookmark_callback);
  EXPECT_EQ(serialize_metadata(*m), R"({"itemCfg":{"metadata":{},"seekable":true}})");
}

// An itemCfg object selects the current form, and older keys beside it are skipped without a look
// at their types. A number for "subtitles" would be refused in the older form.
TEST(MetadataDecode, CurrentFormIgnoresOlderTopLevelKeys) {
  const std::string text = R"({"authKey":"k","itemCfg":{"metadata":{"title":"T"},"seekable":false},)"
                           R"("subtitles":7,"contentKey":{"x":[1]},"userData":null})";
  auto m = decode_stored_metadata(text);
  ASSERT_TRUE(m.has_value()) << m.error().to_string();
  EXPECT_EQ(m->auth_key, "k");
  EXPECT_EQ(m->item_cfg->metadata->title, "T");
  EXPECT_FALSE(m->item_cfg->seekable);
  EXPECT_EQ(serialize_metadata(*m),
            R"({"authKey":"k","itemCfg":{"metadata":{"title":"T"},"seekable":false}})");
}

// A null itemCfg counts as missing, so the flat keys are used: contentKey becomes download_path,
// contentThumbnailUrl becomes artwork_url, and srclang becomes language. The order of the
// subtitles is kept.
TEST(MetadataDecode, OlderFormIsConvertedAtEveryRead) {
  const std::string text =
      R"({"authKey":"a","contentKey":"movies/one","contentThumbnailUrl":"https://img.example/t.png",)"
      R"("subtitles":[{"src":"https://s.example/ko.vtt","srclang":"ko"},)"
      R"({"src":"https://s.example/en.vtt","srclang":"en"}],"userData":{"z":1},"itemCfg":null})";
  auto first = decode_stored_metadata(text);
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  EXPECT_EQ(first->auth_key, "a");
  const auto& cfg = *first->item_cfg;
  EXPECT_EQ(cfg.metadata->download_path, "movies/one");
  ASSERT_TRUE(cfg.metadata->artwork_url);
  EXPECT_EQ(cfg.metadata->artwork_url->href(), "https://img.example/t.png");
  ASSERT_EQ(cfg.subtitles.size(), 2u);
  EXPECT_EQ(cfg.subtitles[0].url.href(), "https://s.example/ko.vtt");
  EXPECT_EQ(cfg.subtitles[0].language, "ko");
  EXPECT_EQ(cfg.subtitles[1].language, "en");
  EXPECT_FALSE(cfg.drm);
  EXPECT_TRUE(cfg.seekable);
  // Decoding the same text again gives an equal value, so a row that is never rewritten reads the
  // same each time.
  EXPECT_EQ(decode_stored_metadata(text), first);
}

struct BadText {
  // Becomes part of the test's name, where gtest allows only letters, digits and underscores.
  const char* name;
  std::string text;
};

class MetadataRejects : public ::testing::TestWithParam<BadText> {};

TEST_P(MetadataRejects, TheWholeRecord) {
  EXPECT_FALSE(decode_stored_metadata(GetParam().text).has_value()) << GetParam().text;
}

// Each text breaks one rule, so a failure points at that rule. TooDeep nests 127 arrays inside the
// object, 128 levels in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataRejects,
    ::testing::Values(BadText{"RelativeThumbnail", R"({"contentThumbnailUrl":"t.png"})"},
                      BadText{"EmptyThumbnail", R"({"contentThumbnailUrl":""})"},
                      BadText{"NullSubtitlesInOlderForm", R"({"subtitles":null})"},
                      BadText{"SubtitlesNotAnArray", R"({"subtitles":{}})"},
                      BadText{"AuthKeyTwice", R"({"authKey":"a","authKey":"b"})"},
                      BadText{"AuthKeyNotAString", R"({"authKey":1})"},
                      BadText{"TrailingCharacters", R"({} x)"}, BadText{"NotAnObject", R"([])"},
                      BadText{"BadItemCfg", R"({"itemCfg":{"seekable":"yes"}})"},
                      BadText{"TooDeep", "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataDecode, AcceptedEdgeForms) {
  EXPECT_TRUE(decode_stored_metadata(" \t\r\n{} \n").has_value());
  EXPECT_TRUE(decode_stored_metadata(R"({"unknown":{"a":[1,{"b":null}]}})").has_value());
  // One array fewer than TooDeep: 126 plus the object makes 127 levels, the deepest nesting
  // accepted. The key is unknown, so the limit holds for skipped values too.
  EXPECT_TRUE(
      decode_stored_metadata("{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}").has_value());
  auto empty_key = decode_stored_metadata(R"({"contentKey":""})");
  ASSERT_TRUE(empty_key.has_value());
  EXPECT_EQ(empty_key->item_cfg->metadata->download_path, "");
  // Reads the older form directly, before conversion, since the converted result has no place for
  // userData. Null counts as absent there.
  auto null_user_data = read_deprecated_metadata(R"({"userData":null})");
  ASSERT_TRUE(null_user_data.has_value());
  EXPECT_FALSE(null_user_data->user_data);
}

TEST(MetadataPageForm, LeavesTheAccessTokenOut) {
  auto m = *decode_stored_metadata(R"({"authKey":"secret","contentKey":"k"})");
  json::Writer w;
  // The page form drops authKey but keeps the converted configuration; the stored form, checked
  // last, still has the token.
  write_page_metadata(w, m);
  EXPECT_EQ(w.str(), R"({"itemCfg":{"metadata":{"downloadPath":"k"},"seekable":true}})");
  EXPECT_NE(serialize_metadata(m).find("secret"), std::string::npos);
}

}  // namespace
}  // namespace download
