/*
 * Checks the pure helpers that choose a download's file name and its resume offset, using tables
 * of inputs and exact results. Names are followed from sanitizing, through the choice between
 * content key and URL path, to the length cut and the variant carrying the item's id. No file is
 * created: directories appear only as path values and file lengths as plain numbers.
 */
#include "download_item.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/fixtures.hpp"

namespace download {
namespace {

TEST(DownloadItemNamesTest, SanitizedNamesStayInsideTheDirectory) {
  using namespace std::string_literals;
  struct Case {
    std::string name, sanitized;
  };
  // The s suffix on the NUL case keeps the bytes after the NUL, which a plain literal would lose
  // on conversion to std::string. Dots are replaced only when the whole name is "." or "..", so
  // "..." stays.
  const Case cases[] = {
      {"/media/clip.mp4", "_media_clip.mp4"},
      {"a:b?c", "a_b_c"},
      {"\"*/:<>?\\|", "_________"},
      {"caf\xc3\xa9\t1.mp4", "caf\xc3\xa9\t1.mp4"},  // non-ASCII and controls are kept
      {"", "_"},
      {".", "_"},
      {"..", "__"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a\0b.mp4"s, "a_b.mp4"},
      {"...", "..."},
  };
  for (const auto& c : cases) {
    const std::string sanitized = sanitize_file_name(c.name);
    EXPECT_EQ(sanitized, c.sanitized) << c.name;
    const std::filesystem::path dir = "/content";
    // Joining an absolute name would discard dir, and a separator left in the name would change
    // the parent.
    EXPECT_EQ((dir / sanitized).parent_path(), dir) << c.name;
    EXPECT_EQ((dir / sanitized).filename(), sanitized) << c.name;
  }
}

TEST(DownloadItemNamesTest, FinalNameIsTheContentKeyElseTheUrlPath) {
  // The query and fragment must not reach the name. The steps below change this one item in turn,
  // so their order matters.
  Item item{.id = ItemId{12}, .url = test::parse_url("https://media.example/v/clip.mp4?token=1#t=3")};
  item.metadata.item_cfg.emplace();
  EXPECT_EQ(final_file_name(item), "_v_clip.mp4");

  item.metadata.item_cfg->metadata.emplace();
  EXPECT_EQ(final_file_name(item), "_v_clip.mp4");  // a configuration without a key
  item.metadata.item_cfg->metadata->download_path = "courses/math:intro.mp4";
  EXPECT_EQ(final_file_name(item), "courses_math_intro.mp4");
  // A key that is present but empty still wins over the URL path, and sanitizing turns it into
  // "_".
  item.metadata.item_cfg->metadata->download_path = "";
  EXPECT_EQ(final_file_name(item), "_");
}

// "한" (U+D55C) in UTF-8, and as a URL path writes it.
std::string korean(std::size_t characters, std::string_view one = "\xED\x95\x9C") {
  std::string out;
  for (std::size_t i = 0; i < characters; ++i) out += one;
  return out;
}

TEST(DownloadItemNamesTest, NamesTooLongForAFileAreCutKeepingExtensionAndId) {
  const std::string encoded = "%ED%95%9C";
  struct Case {
    std::string key;  // the content key, or the URL path when it starts with "/"
    std::string final_name;
    std::string variant;  // of item 12
  };
  // Limits count bytes, and a cut never splits a UTF-8 character: 84 characters of three bytes
  // plus ".mp4" make 256, so 83 remain (253). The variant also needs five bytes for " (12)", which
  // leaves 246 for the stem, or 82 characters.
  const Case cases[] = {
      {"clip.mp4", "clip.mp4", "clip (12).mp4"},
      {".hidden", ".hidden", ".hidden (12)"},
      {std::string(251, 'a') + ".mp4", std::string(251, 'a') + ".mp4", std::string(246, 'a') + " (12).mp4"},
      {korean(40) + ".mp4", korean(40) + ".mp4", korean(40) + " (12).mp4"},
      {korean(80) + ".mp4", korean(80) + ".mp4", korean(80) + " (12).mp4"},
      {korean(84) + ".mp4", korean(83) + ".mp4", korean(82) + " (12).mp4"},
      // The path percent-encodes each character in nine bytes.
      {"/v/" + korean(40, encoded) + ".mp4", "_v_" + korean(27, encoded) + "%ED%9.mp4",
       "_v_" + korean(27, encoded) + " (12).mp4"},
      {"/v/" + korean(80, encoded) + ".mp4", "_v_" + korean(27, encoded) + "%ED%9.mp4",
       "_v_" + korean(27, encoded) + " (12).mp4"},
      // A name that is all extension, or whose "extension" is most of it, is cut at its end.
      {"." + korean(100), "." + korean(84), "." + korean(83) + " (12)"},
      {"a." + korean(100), "a." + korean(84), "a." + korean(82) + " (12)"},
  };
  for (const auto& c : cases) {
    Item item{.id = ItemId{12}, .url = test::parse_url("https://media.example/v/clip.mp4")};
    if (c.key.starts_with('/')) {
      item.url = test::parse_url("https://media.example" + c.key);
    } else {
      item.metadata.item_cfg.emplace().metadata.emplace().download_path = c.key;
    }
    const std::string final_name = final_file_name(item);
    EXPECT_EQ(final_name, c.final_name) << c.key;
    EXPECT_LE(final_name.size(), 255u) << c.key;
    // The variant is built from the already shortened name, so it has to make room for the id a
    // second time.
    EXPECT_EQ(own_variant(final_name, item.id), c.variant) << c.key;
  }
}

TEST(DownloadItemNamesTest, ResumeOffsetTakesTheSmallerOfCountAndWholeKibOfTheFile) {
  struct Case {
    std::optional<Progress> progress;
    std::uint64_t file_length, offset;
  };
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // Only the file length is rounded down to 1024, not the count: 5000 gives 4096, which is below
  // 4500, while 10000 gives 9216, so the count 3000 is used as it is. The last case checks that
  // rounding does not overflow at the top of the range.
  const Case cases[] = {
      {Progress{4500, 9000}, 5000, 4096},
      {Progress{3000, 9000}, 10000, 3000},
      {Progress{10000, 20000}, 2500, 2048},
      {Progress{8192, 9000}, 8192, 8192},
      {Progress{100, 9000}, 1023, 0},
      {std::nullopt, 5000, 0},  // a file without a progress record starts over
      {Progress{0, 0}, 0, 0},
      {Progress{max, max}, max, max & ~std::uint64_t{1023}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resume_offset(c.progress, c.file_length), c.offset)
        << c.file_length << " " << (c.progress ? c.progress->downloaded : 0);
  }
}

}  // namespace
}  // namespace download
