/*
 * Checks how SubRip and WebVTT text becomes cues, and how a single timestamp is read. A table case
 * goes through parse_vtt and render, and the resulting text is compared in full, including the
 * mime that tells the two formats apart. An empty expected text means that no track came out at
 * all. The timestamp test calls parse_timestamp directly, because it accepts shorter forms than a
 * timing line does.
 */
#include "subtitle/vtt.hpp"

#include <gtest/gtest.h>

#include "render.hpp"

namespace subtitle {
namespace {

struct VttCase {
  // GoogleTest appends this to the test's name, so it may hold only letters, digits and
  // underscores and must not occur twice in the table.
  const char* name;
  std::string input;
  std::string expected;  // rendered tracks; empty: no track
};

// Makes a failing case print its name; GoogleTest would otherwise dump the bytes of the struct. It
// is looked up in the namespace of VttCase.
void PrintTo(const VttCase& c, std::ostream* os) { *os << c.name; }

class ParseVtt : public ::testing::TestWithParam<VttCase> {};

TEST_P(ParseVtt, GivesExactTracks) {
  EXPECT_EQ(testing::render(vtt::parse_vtt(GetParam().input)), GetParam().expected);
}

// Expected when the input has no WEBVTT block. The second line is still WEBVTT, since render
// writes both formats as WebVTT.
const std::string kSrtHeader = "# application/x-subrip lang=- label=-\nWEBVTT\n\n";
// Expected when a WEBVTT block occurs anywhere in the input, even after the cues.
const std::string kVttHeader = "# text/vtt lang=- label=-\nWEBVTT\n\n";

// A timing line counts as the first or second line of a block; further down, or under a keyword
// line, its cue is lost. A single stray line is dropped, but a block of two lines without a timing
// line empties the whole result, earlier cues included. A start is searched for from the right, so
// 1:02:03.000 gives 02:03.000, while the end must fit right after the arrow. Cues without an id
// are numbered by position. Inline timestamps split a cue into steps with growing text and the
// same id: "One " until 2 s, "One two " until 3 s, then the full line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseVtt,
    ::testing::Values(
        VttCase{"subrip_with_ids",
                "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n",
                kSrtHeader +
                    "1\n00:00:01.000 --> 00:00:02.500\nHello\n\n2\n00:00:03.000 --> 00:00:04.000\nWorld\n\n"},
        VttCase{"keyword_blocks_are_skipped",
                "WEBVTT - A title\n\nNOTE written by hand\nsecond line\n\nSTYLE\n::cue { color: red }\n\n"
                "REGION\nid:fred width:40%\n\nintro\n00:01.000 --> 00:02.000\nHi\n",
                kVttHeader + "intro\n00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        VttCase{"timing_first_gives_no_id", "WEBVTT\n\n00:00:05.000 --> 00:00:06.000\nA\nB\n",
                kVttHeader + "1\n00:00:05.000 --> 00:00:06.000\nA\nB\n\n"},
        VttCase{"cue_glued_to_header_is_lost",
                "WEBVTT\n00:00:01.000 --> 00:00:02.000\nLost\n\n00:00:03.000 --> 00:00:04.000\nKept\n",
                kVttHeader + "1\n00:00:03.000 --> 00:00:04.000\nKept\n\n"},
        VttCase{
            "cue_glued_to_note_is_lost",
            "NOTE x\n00:00:01.000 --> 00:00:02.000\nLost\n\nSlide\n00:00:01.000 --> 00:00:02.000\nLost\n\n"
            "00:00:03.000 --> 00:00:04.000\nKept\n",
            kSrtHeader + "1\n00:00:03.000 --> 00:00:04.000\nKept\n\n"},
        VttCase{"keyword_prefix_is_no_keyword", "NOTES\n00:00:01.000 --> 00:00:02.000\nShown\n",
                kSrtHeader + "NOTES\n00:00:01.000 --> 00:00:02.000\nShown\n\n"},
        VttCase{"header_flag_from_a_later_block", "00:00:01.000 --> 00:00:02.000\nA\n\nWEBVTT\n",
                kVttHeader + "1\n00:00:01.000 --> 00:00:02.000\nA\n\n"},
        VttCase{"short_and_mixed_forms", "00:01.000 --> 01:00:02,500\nA\n",
                kSrtHeader + "1\n00:00:01.000 --> 01:00:02.500\nA\n\n"},
        VttCase{
            "unanchored_start_reads_the_part_that_fits",
            "1:02:03.000 --> 00:02:04.000\nA\n\n100:00:01.000 --> 00:00:05.000\nB\n",
            kSrtHeader + "1\n00:02:03.000 --> 00:02:04.000\nA\n\n2\n00:00:01.000 --> 00:00:05.000\nB\n\n"},
        VttCase{"unfitting_end_is_no_timing_line",
                "00:00:01.000 --> 00:00:01.000\nA\n\n00:00:01.000 --> 1:00:02.000\nC\n", ""},
        VttCase{"timing_line_last_gives_empty_text", "7\n00:00:01.000 --> 00:00:02.000\n",
                kSrtHeader + "7\n00:00:01.000 --> 00:00:02.000\n\n\n"},
        VttCase{"timing_like_text_stays_text",
                "00:00:01.000 --> 00:00:02.000\n00:00:03.000 --> 00:00:04.000\n",
                kSrtHeader + "1\n00:00:01.000 --> 00:00:02.000\n00:00:03.000 --> 00:00:04.000\n\n"},
        VttCase{
            "single_stray_line_is_dropped",
            "stray\n\n00:00:01.000 --> 00:00:02.000\nA\n\nalso stray\n\n00:00:03.000 --> 00:00:04.000\nB\n",
            kSrtHeader + "1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n00:00:03.000 --> 00:00:04.000\nB\n\n"},
        VttCase{"two_stray_lines_give_nothing", "00:00:01.000 --> 00:00:02.000\nA\n\nstray\nlines\n", ""},
        VttCase{"id_without_timing_gives_nothing",
                "00:00:01.000 --> 00:00:02.000\nA\n\n2\nno timing\n\n"
                "00:00:03.000 --> 00:00:04.000\nB\n",
                ""},
        VttCase{"inline_timestamps_grow_the_cue",
                "WEBVTT\n\nk\n00:00:01.000 --> 00:00:04.000\nOne <00:00:02.000>two <00:00:03.000>three\n",
                kVttHeader +
                    "k\n00:00:01.000 --> 00:00:02.000\nOne \n\nk\n00:00:02.000 --> 00:00:03.000\nOne two \n\n"
                    "k\n00:00:03.000 --> 00:00:04.000\nOne two three\n\n"},
        VttCase{"inline_timestamp_first_gives_empty_step",
                "00:00:01.000 --> 00:00:04.000\n<00:02.500>Go\nnow\n",
                kSrtHeader +
                    "1\n00:00:01.000 --> 00:00:02.500\n\n\n2\n00:00:02.500 --> 00:00:04.000\nGo\nnow\n\n"},
        VttCase{"inline_timestamps_are_not_checked", "00:00:05.000 --> 00:00:06.000\na<00:00:01.000>b<x>c\n",
                kSrtHeader +
                    "1\n00:00:05.000 --> 00:00:01.000\na\n\n2\n00:00:01.000 --> 00:00:06.000\nab<x>c\n\n"},
        VttCase{"crlf_and_blank_looking_lines",
                "1\r\n00:00:01,000 --> 00:00:02,000\r\nA  \t\r\n \t \r\n2\r\n00:00:03,000 --> "
                "00:00:04,000\r\n  B\r\n"
                "\xC2\xA0\n00:00:05,000 --> 00:00:06,000\nC\rD\n",
                kSrtHeader +
                    "1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n00:00:03.000 --> 00:00:04.000\n  B\n\n"
                    "3\n00:00:05.000 --> 00:00:06.000\nC\rD\n\n"},
        VttCase{
            "cue_settings_and_unicode_space_around_arrow",
            "x 00:00:01.000\xE3\x80\x80-->\xC2\xA0"
            "00:00:02.000 align:start position:10%\nA\n\n"
            "00:00:03.000-->00:00:04.000\nB\n",
            kSrtHeader + "1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n00:00:03.000 --> 00:00:04.000\nB\n\n"},
        VttCase{"non_ascii_digits_are_no_timestamp",
                "\xD9\xA0\xD9\xA0:\xD9\xA0\xD9\xA1.\xD9\xA0\xD9\xA0\xD9\xA0 --> 00:00:02.000\nA\n", ""},
        VttCase{"arrow_alone", "-->", ""},
        VttCase{"no_usable_cue", "WEBVTT\n\nNOTE only\n\nlonely line\n", ""}),
    [](const ::testing::TestParamInfo<VttCase>& info) { return std::string(info.param.name); });

struct TimestampCase {
  std::string text;
  // Seconds, then nanoseconds: "02:03,456" is 2 * 60 + 3 = 123 seconds and 456'000'000
  // nanoseconds. nullopt means that the text is refused.
  std::optional<Duration> expected;
};

// Hours and minutes may be missing, as the part next to the fraction is always the seconds:
// 01:02:03.456 is 3600 + 120 + 3 = 3723 seconds. The digits after the separator count milliseconds
// and are no decimal fraction, so "7.5" is 7 seconds and 5 milliseconds.
TEST(ParseTimestamp, ReadsPartsFromTheRight) {
  // The two kinds of bad input differ. A part before the separator that cannot be read becomes 0
  // and the rest still counts, so 4294967296:01.000 is one second. Too many parts, a missing
  // separator or a fraction without digits refuse the whole text.
  const TimestampCase cases[] = {
      {"01:02:03.456", Duration{3723, 456'000'000}},
      {"02:03,456", Duration{123, 456'000'000}},
      {"99:59:59.999", Duration{359999, 999'000'000}},
      {"00:00:00.001", Duration{0, 1'000'000}},
      {"7.5", Duration{7, 5'000'000}},
      {".250", Duration{0, 250'000'000}},
      {"x:05.250", Duration{5, 250'000'000}},  // a part that is no number counts as 0
      {"4294967296:01.000", Duration{1, 0}},   // beyond 32 bits counts as 0
      {"1:2:3:4.000", std::nullopt},           // four parts
      {"00:01", std::nullopt},                 // no fraction separator
      {"00:01.ab", std::nullopt},
      {"00:01.", std::nullopt},
  };
  // EXPECT_EQ lets the loop go on after a failure, so the text is printed to tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(vtt::parse_timestamp(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace subtitle
