// Texts that end inside what the scanners look for: a timestamp, an arrow, an inline timestamp,
// a SAMI tag or line break. Each is read from a heap block of exactly its size, so that a read
// of one byte past the end is caught by the address checker. The first cases are inputs the
// fuzzer found.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "render.hpp"
#include "subtitle/convert.hpp"
#include "subtitle/sami.hpp"
#include "subtitle/vtt.hpp"

namespace subtitle {
namespace {

// The bytes in a block of their own size.
class ExactBlock {
 public:
  explicit ExactBlock(std::string_view bytes)
      : size_(bytes.size()), data_(std::make_unique<std::uint8_t[]>(bytes.empty() ? 1 : bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> data_;
};

struct BoundsCase {
  const char* name;
  std::string bytes;
  std::string expected;  // rendered tracks
};

const std::string kSrt = "# application/x-subrip lang=- label=-\nWEBVTT\n\n";
const std::string kSami = "# application/x-sami lang=- label=-\nWEBVTT\n\n1\n00:00:01.000 --> 00:00:06.000\n";

TEST(ScannerBounds, InputEndingInsideWhatIsScannedGivesWhatIsThere) {
  const BoundsCase cases[] = {
      // Found by the fuzzer: the end of a timestamp right after its first two digits.
      {"arrow_then_two_digits", "-->03", ""},
      {"arrow_then_minutes_and_colon", "-->00:", ""},
      {"arrow_then_minutes_seconds", "-->00:00", ""},
      {"arrow_then_hours_minutes", "-->00:00:0", ""},
      {"two_digits_before_arrow", "00 -->", ""},
      {"minutes_seconds_before_arrow", "00:00-->", ""},
      {"end_short_by_one_digit", "00:01.000 --> 00:02.00", ""},
      {"end_with_hours_short_by_separator", "00:00:01.000 --> 00:00:02", ""},
      {"id_then_cut_timing", "1\n00:00:01,000 --> 00:0", ""},
      {"timing_ends_the_input", "00:01.000 --> 00:02.000", kSrt + "1\n00:00:01.000 --> 00:00:02.000\n\n\n"},
      {"inline_timestamp_cut", "00:01.000 --> 00:04.000\na<00:02.00",
       kSrt + "1\n00:00:01.000 --> 00:00:04.000\na<00:02.00\n\n"},
      {"inline_timestamp_without_close", "00:01.000 --> 00:04.000\na<00:00:02.000",
       kSrt + "1\n00:00:01.000 --> 00:00:04.000\na<00:00:02.000\n\n"},
      {"inline_timestamp_ends_the_input", "00:01.000 --> 00:04.000\na<00:02.000>",
       kSrt + "1\n00:00:01.000 --> 00:00:02.000\na\n\n2\n00:00:02.000 --> 00:00:04.000\na\n\n"},
      // The text after an unclosed "<" is read as text up to the end.
      {"sami_tag_cut", "<SAMI><BODY><SYNC Start=1000><P>x<b", kSami + "xb\n\n"},
      {"sami_line_break_cut", "<SAMI><BODY><SYNC Start=1000><P>x<br /", kSami + "xbr /\n\n"},
      {"sami_attribute_cut", "<SAMI><BODY><SYNC Start=", ""},
  };
  for (const auto& c : cases) {
    const ExactBlock block(c.bytes);
    EXPECT_EQ(testing::render(parse_subtitle_bytes(block.bytes())), c.expected) << c.name;
    // The other entries scan the same text.
    (void)convert_to_webvtt(block.text());
    (void)vtt::parse_vtt(block.text());
    (void)sami::parse_sami(block.text());
    (void)vtt::parse_timestamp(block.text());
  }
}

}  // namespace
}  // namespace subtitle
