#include <gtest/gtest.h>

#include "budget.hpp"
#include "subtitle/convert.hpp"
#include "subtitle/webvtt.hpp"
#include "support/fixture.hpp"

namespace subtitle {
namespace {

// What the subtitle route answers: the first track written, or nothing.
std::optional<std::string> first_track_written(const std::vector<SubtitleTrack>& tracks) {
  if (tracks.empty()) return std::nullopt;
  return write_webvtt(tracks.front());
}

// Converting without the tracks writes the same bytes as writing the first track parsed.
TEST(ConvertToWebvtt, WritesTheFirstParsedTrack) {
  const std::string inputs[] = {
      "",
      "-->",
      "just some text\n",
      "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:02,500 --> 00:00:03,000 align:start\nB\nb\n",
      "1\r\n00:01.000 --> 00:02.000\r\nCR LF &nbsp;lines\r\n\r\n",
      "WEBVTT\n\nNOTE skipped\n\n00:01.000 --> 00:02.000\nno id\n\nk\n00:03.000 --> 00:04.000\nid\n\n"
      "00:05.000 --> 00:06.000\nnumbered 3\n",
      "k\n00:00:01.000 --> 00:00:04.000\nOne <00:00:02.000>two <00:00:03.000>three\n",
      "1\n00:00:01,000 --> 00:00:02,000\nA\n\nnot a timing\nbroken\n",
      "<SAMI><BODY><SYNC Start=1000><P Class=KRCC>Hello<SYNC Start=3000><P Class=KRCC>World</BODY></SAMI>",
      // Two classes that are not synchronised: each cue ends where the next of its class starts.
      "<SAMI><HEAD><STYLE><!-- .KRCC { Name: Korean; lang: ko-KR; } .ENCC { lang: en-US; } --></STYLE></HEAD>"
      "<BODY><SYNC Start=1000><P Class=KRCC>Hi<P Class=ENCC>Hi-en<SYNC Start=2000><P Class=ENCC>Second"
      "<SYNC Start=3000><P Class=KRCC>Bye</BODY></SAMI>",
      // The first class has no cue, so the first track written is the second class's.
      "<SAMI><STYLE><!-- .UNUSED { lang: xx; } .ENCC { lang: en; } --></STYLE>"
      "<SYNC Start=10><P Class=ENCC>a&nbsp;b<br>c<SYNC Start=20><P Class=ENCC></SAMI>",
      // Line breaks between SYNC and P give an empty paragraph of the key "", whose track comes first.
      "<SAMI><SYNC Start=5>\n<P Class=X>x<SYNC Start=9>\n<P Class=X>y",
      "<SAMI><BODY></BODY></SAMI>",
  };
  for (const std::string& input : inputs) {
    EXPECT_EQ(convert_to_webvtt(input), first_track_written(parse_subtitle_bytes(input))) << input;
  }
  for (const char* name :
       {"french.cp1252.srt", "french.utf8.srt", "korean.cp949.smi", "korean.utf16be-bom.smi",
        "korean.utf16le-bom.smi", "korean.utf8.smi", "mixed.utf8-bom.srt", "mixed.utf8.srt"}) {
    const std::string bytes = fixture(name);
    const auto written = convert_to_webvtt(bytes);
    ASSERT_TRUE(written) << name;
    EXPECT_EQ(written, first_track_written(parse_subtitle_bytes(bytes))) << name;
  }
}

// Past its budget the conversion fails as the parse does.
TEST(ConvertToWebvtt, ExhaustedBudgetGivesNothing) {
  const std::string vtt = "k\n00:00:01.000 --> 00:00:04.000\nOne <00:00:02.000>two <00:00:03.000>three\n";
  EXPECT_EQ(vtt::first_track_webvtt(vtt, 28), first_track_written(vtt::parse_vtt(vtt, 28)));
  EXPECT_EQ(vtt::first_track_webvtt(vtt, 27), std::nullopt);

  const std::string sami = "<TITLE>Film</TITLE><SYNC Start=0><P Class=A>a<P Class=B>b<P Class=C>c";
  EXPECT_EQ(sami::first_track_webvtt(sami, 15), first_track_written(sami::parse_sami(sami, 15)));
  EXPECT_EQ(sami::first_track_webvtt(sami, 14), std::nullopt);
}

}  // namespace
}  // namespace subtitle
