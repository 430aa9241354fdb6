/*
 * Checks how a Content-Range value is read: the total after the slash, the first offset before it,
 * and which bytes count as visible ASCII.
 */
#include "content_range.hpp"

#include <gtest/gtest.h>

namespace file_reader::detail {
namespace {

TEST(ContentRangeTest, TotalAfterTheFirstSlash) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> total;
  };
  // A plus sign is accepted but a space is not, and the largest 64-bit number still fits while one
  // more gives no total.
  const Case cases[] = {
      {"bytes 100-199/1000", 1000},
      {"bytes 0-0/+7", 7},
      {"bytes 0-99/18446744073709551615", 18446744073709551615ull},
      {"bytes 0-99/18446744073709551616", std::nullopt},  // past 64 bits
      {"bytes 0-99/*", std::nullopt},
      {"bytes 0-99", std::nullopt},
      {"bytes 0-99/12a", std::nullopt},
      {"bytes 0-99/", std::nullopt},
      {"bytes 0-99/ 12", std::nullopt},
      {"bytes 0-99/5/6", std::nullopt},  // only the first slash counts
  };
  for (const auto& c : cases) EXPECT_EQ(content_range_total(c.value), c.total) << c.value;
}

TEST(ContentRangeTest, FirstOffsetAndVisibleAscii) {
  // The unit matches in either case, but it must be "bytes" and be followed by a space.
  EXPECT_EQ(content_range_first("bytes 100-199/1000"), 100u);
  EXPECT_EQ(content_range_first("BYTES 0-9/10"), 0u);
  EXPECT_EQ(content_range_first("bytes */1000"), std::nullopt);
  EXPECT_EQ(content_range_first("items 1-2/3"), std::nullopt);
  EXPECT_EQ(content_range_first("bytes100-199/1000"), std::nullopt);

  // Tab passes although it is a control character; DEL and the bytes of a UTF-8 letter do not.
  EXPECT_TRUE(is_visible_ascii("bytes 0-1/2\t"));
  EXPECT_FALSE(is_visible_ascii("bytes 0-1/2\x7f"));
  EXPECT_FALSE(is_visible_ascii("bytes 0-1/\xc3\xa9"));
}

}  // namespace
}  // namespace file_reader::detail
