#include "subtitle/webvtt.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace subtitle {
namespace {

Cue cue(std::string text, Duration start, Duration end, std::optional<std::string> id = std::nullopt) {
  return Cue{std::move(text), std::move(id), start, end};
}

SubtitleTrack track(std::vector<Cue> cues) {
  return SubtitleTrack{"text/vtt", std::move(cues), "Label", "ko"};
}

struct WriterCase {
  const char* name;
  SubtitleTrack track;
  std::string expected;
};

TEST(WriteWebvtt, WritesExactText) {
  const WriterCase cases[] = {
      {"no_cues", track({}), "WEBVTT\n\n"},
      {"numbered_cue", track({cue("Hi", {3723, 456'000'000}, {3725, 0})}),
       "WEBVTT\n\n1\n01:02:03.456 --> 01:02:05.000\nHi\n\n"},
      {"hours_are_not_wrapped",
       track({cue("a", {360000, 0}, {86400, 0}),
              cue("b", {std::numeric_limits<std::uint64_t>::max(), 0}, {0, 0})}),
       "WEBVTT\n\n1\n100:00:00.000 --> 24:00:00.000\na\n\n2\n5124095576030431:00:15.000 --> "
       "00:00:00.000\nb\n\n"},
      {"milliseconds_are_cut", track({cue("x", {1, 999'999'999}, {59, 1'999'999})}),
       "WEBVTT\n\n1\n00:00:01.999 --> 00:00:59.001\nx\n\n"},
      {"numbers_count_every_cue",
       track({cue("1", {0, 0}, {1, 0}, "a"), cue("2", {1, 0}, {2, 0}), cue("3", {2, 0}, {3, 0})}),
       "WEBVTT\n\na\n00:00:00.000 --> 00:00:01.000\n1\n\n2\n00:00:01.000 --> 00:00:02.000\n2\n\n"
       "3\n00:00:02.000 --> 00:00:03.000\n3\n\n"},
      {"shared_ids_repeat", track({cue("One ", {1, 0}, {2, 0}, "s"), cue("One two", {2, 0}, {3, 0}, "s")}),
       "WEBVTT\n\ns\n00:00:01.000 --> 00:00:02.000\nOne \n\ns\n00:00:02.000 --> 00:00:03.000\nOne two\n\n"},
      {"nbsp_only_in_text", track({cue("a&nbsp;b&nbsp;&NBSP;&nbsp", {0, 0}, {1, 0}, "x&nbsp;y")}),
       "WEBVTT\n\nx&nbsp;y\n00:00:00.000 --> 00:00:01.000\na\u00A0b\u00A0&NBSP;&nbsp\n\n"},
      {"empty_text", track({cue("", {0, 0}, {1, 0})}), "WEBVTT\n\n1\n00:00:00.000 --> 00:00:01.000\n\n\n"},
      // A WebVTT source's text is WebVTT already.
      {"text_is_not_escaped", track({cue("l1\n\n--> <b>&amp;", {0, 0}, {1, 0})}),
       "WEBVTT\n\n1\n00:00:00.000 --> 00:00:01.000\nl1\n\n--> <b>&amp;\n\n"},
      // An id holding an arrow would be read as the cue's timing: the cue is numbered instead.
      {"arrow_id_is_numbered", track({cue("x", {1, 0}, {2, 0}, "a --> b")}),
       "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nx\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_webvtt(c.track), c.expected) << c.name;
}

// The text of a SubRip or SAMI cue, as written between its timing line and the blank line after
// it, so that a WebVTT reader shows what the source shows.
TEST(WriteWebvtt, WritesSourceTextSoThatItShowsAsInTheSource) {
  const std::pair<std::string, std::string> cases[] = {
      {"1 < 2, and 3 > 2", "1 &lt; 2, and 3 > 2"},
      {"AT&T <3 you", "AT&amp;T &lt;3 you"},
      {"A --> B", "A --&gt; B"},
      {"a---> b -- > c ->", "a---&gt; b -- > c ->"},
      {"l1\n\nl3", "l1\n&nbsp;\nl3"},
      {"\nafter an empty first line\n", "&nbsp;\nafter an empty first line\n&nbsp;"},
      {"  \n", "  \n&nbsp;"},  // a line of spaces is no empty line
      // The sources' references stay references; an "&" that begins none is text.
      {"&amp; &lt;b&gt; &#60; &#x3C; &eacute; &unknown; &nbsp;",
       "&amp; &lt;b&gt; &#60; &#x3C; &eacute; &unknown; \u00A0"},
      {"& &; &#; &#x; &#12 &amp &a-b;", "&amp; &amp;; &amp;#; &amp;#x; &amp;#12 &amp;amp &amp;a-b;"},
      // WebVTT's tags and the sources' formatting tags, in any case, with classes and attributes.
      {"<i>it</i> <B>b</B> <u>u</u> <c.yellow.big>c</c> <v Bob>v</v> <lang en>l</lang>",
       "<i>it</i> <B>b</B> <u>u</u> <c.yellow.big>c</c> <v Bob>v</v> <lang en>l</lang>"},
      {"<ruby>k<rt>r</rt></ruby> <00:00:01.500>t <font color=\"#ff0\">f</font> <SPAN>s</SPAN> a<BR/>b",
       "<ruby>k<rt>r</rt></ruby> <00:00:01.500>t <font color=\"#ff0\">f</font> <SPAN>s</SPAN> a<BR/>b"},
      // Anything else in angle brackets is text.
      {"<laughs> <ib> <i <i> < b> </> <> <i", "&lt;laughs> &lt;ib> &lt;i <i> &lt; b> &lt;/> &lt;> &lt;i"},
      {"<v a-->x</v> <font a=\"<b>\">", "&lt;v a--&gt;x</v> &lt;font a=\"<b>\">"},
      {"\xEC\x95\x88\xEB\x85\x95 \xFF\xFE", "\xEC\x95\x88\xEB\x85\x95 \xFF\xFE"},
  };
  const std::string head = "WEBVTT\n\n1\n00:00:00.000 --> 00:00:01.000\n";
  for (const char* mime : {"application/x-subrip", "application/x-sami"}) {
    for (const auto& [text, shown] : cases) {
      SubtitleTrack t = track({cue(text, {0, 0}, {1, 0})});
      t.mime = mime;
      EXPECT_EQ(write_webvtt(t), head + shown + "\n\n") << mime << ": " << text;
    }
  }
}

}  // namespace
}  // namespace subtitle
