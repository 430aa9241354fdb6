/*
 * Checks the SAMI parser as a whole and its attribute scanner on its own. A table case sends its
 * input through parse_sami, has render turn the tracks into one text and compares that with the
 * expected text, so track order, language, label, cue numbers, times and cue text are pinned
 * together. Three tables feed the same test body: grouping and times, style rules, and paragraph
 * text. The attribute tests at the end go round the parser and hold the hand-written scanner
 * against a regex that serves as the reference.
 */
#include "subtitle/sami.hpp"

#include <gtest/gtest.h>

#include "regex.hpp"
#include "render.hpp"
#include "sami_attributes.hpp"

namespace subtitle {
namespace {

struct SamiCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique within its table
  // and made of letters, digits and underscores.
  const char* name;
  std::string input;
  std::string expected;  // rendered tracks; empty: no track
};

// GoogleTest finds this through the namespace of SamiCase, so it has to stay beside the struct.
// Without it a failure would show the parameter as raw bytes instead of the case name.
void PrintTo(const SamiCase& c, std::ostream* os) { *os << c.name; }

// Holds no state. The three instantiations share it, and their own names (Groups, Styles, Text)
// keep their cases apart.
class ParseSami : public ::testing::TestWithParam<SamiCase> {};

TEST_P(ParseSami, GivesExactTracks) {
  // Without a leading "::", testing here is subtitle::testing, where render lives; GoogleTest's
  // own namespace has to be written ::testing.
  EXPECT_EQ(testing::render(sami::parse_sami(GetParam().input)), GetParam().expected);
}

// Builds what render puts before the first cue of a track. The argument is the rest of the header
// line after the mime, such as "lang=ko label=-". An expected text with several tracks calls this
// once for each of them.
std::string head(std::string_view mime_line) {
  return "# application/x-sami " + std::string(mime_line) + "\nWEBVTT\n\n";
}

// Times come from the SYNC starts. A cue ends where the next one starts, even if that is earlier,
// and with no SYNC after it lasts five seconds: starts 1000 and 3000 give 1 to 3 s and 3 to 8 s. A
// SYNC without a start keeps the current one, so a and b both start at 1000 and a ends at once. A
// value stops at the first character outside the word class, so 1.5 is read as 1 ms. The largest
// start is 2^64 - 1 ms, and adding five seconds to it must not wrap.
INSTANTIATE_TEST_SUITE_P(
    Groups, ParseSami,
    ::testing::Values(
        SamiCase{
            "classes_get_language_from_table",
            "<SAMI><BODY><SYNC Start=1000><P Class=KRCC>Hello<SYNC Start=3000><P "
            "Class=KRCC>World</BODY></SAMI>",
            head("lang=ko label=-") +
                "1\n00:00:01.000 --> 00:00:03.000\nHello\n\n2\n00:00:03.000 --> 00:00:08.000\nWorld\n\n"},
        SamiCase{"names_are_case_insensitive", "<sync start=1500><p class=KRCC>x",
                 head("lang=ko label=-") + "1\n00:00:01.500 --> 00:00:06.500\nx\n\n"},
        SamiCase{"names_use_full_case_mapping", "<\xC5\xBFync \xC5\xBFtart=1000><p>x",
                 head("lang=- label=-") + "1\n00:00:01.000 --> 00:00:06.000\nx\n\n"},
        SamiCase{
            "paragraphs_before_first_sync_start_at_zero",
            "<SAMI><BODY><P Class=KRCC>early<SYNC Start=2000><P Class=KRCC>later",
            head("lang=ko label=-") +
                "1\n00:00:00.000 --> 00:00:02.000\nearly\n\n2\n00:00:02.000 --> 00:00:07.000\nlater\n\n"},
        SamiCase{"decreasing_starts_are_kept", "<SYNC Start=5000><P>a<SYNC Start=3000><P>b",
                 head("lang=- label=-") +
                     "1\n00:00:05.000 --> 00:00:03.000\na\n\n2\n00:00:03.000 --> 00:00:08.000\nb\n\n"},
        SamiCase{"sync_without_attributes_joins_next_group",
                 "<SYNC Start=1000><P>a<SYNC><P>b<SYNC Start=3000><P>c",
                 head("lang=- label=-") +
                     "1\n00:00:01.000 --> 00:00:01.000\na\n\n2\n00:00:01.000 --> 00:00:03.000\nb\n\n"
                     "3\n00:00:03.000 --> 00:00:08.000\nc\n\n"},
        SamiCase{"leading_zeros_and_decimal_point", "<SYNC Start=007><P>a<SYNC Start=1.5><P>b",
                 head("lang=- label=-") +
                     "1\n00:00:00.007 --> 00:00:00.001\na\n\n2\n00:00:00.001 --> 00:00:05.001\nb\n\n"},
        SamiCase{"largest_start_plus_five_seconds", "<SYNC Start=18446744073709551615><P>z",
                 head("lang=- label=-") + "1\n5124095576030:25:51.615 --> 5124095576030:25:56.615\nz\n\n"}),
    [](const ::testing::TestParamInfo<SamiCase>& info) { return std::string(info.param.name); });

// An invalid START drops the pending paragraphs and keeps the group start.
TEST(ParseSamiStart, InvalidValuesDropPending) {
  // The values fail in different ways. A sign or a quote is no word character, so "+250" and
  // "\"2000\"" leave an empty value, like "" itself. "1e3" is read whole and is no number,
  // 18446744073709551616 is one more than 64 bits hold, and the last is a digit outside ASCII.
  for (const char* value : {"+250", "-5", "1e3", "", "\"2000\"", "18446744073709551616", "\xD9\xA1"}) {
    std::string input = std::string("<SYNC Start=1000><P>dropped<SYNC Start=") + value + "><P>kept";
    // The remaining cue starts at 1000, so the bad value was not taken as 0, and it has the number
    // 1, so the dropped paragraph leaves no gap in the count.
    EXPECT_EQ(testing::render(sami::parse_sami(input)),
              head("lang=- label=-") + "1\n00:00:01.000 --> 00:00:06.000\nkept\n\n")
        << value;
  }
}

// KRCC has cues at 1000 and 3000, ENCC at 1000 and 2000. "Hi" therefore runs past the SYNC at 2000
// to 3000, where its class speaks again. "Second" has no later cue in its class and keeps the
// start of the next SYNC, 3000, as its end, while "Bye" is in the last group and gets the five
// seconds.
constexpr const char* kTwoClasses =
    "<SAMI><HEAD><STYLE><!--\n.KRCC { Name: Korean; lang: ko-KR; }\n.ENCC { Name: English; lang: en-US; "
    "}\n-->"
    "</STYLE></HEAD><BODY>\n<SYNC Start=1000><P Class=KRCC>Hi<P Class=ENCC>Hi-en\n<SYNC Start=2000><P "
    "Class=ENCC>Second\n<SYNC Start=3000><P Class=KRCC>Bye\n</BODY></SAMI>";

// A rule that is read settles both language and label. In rule_parameters the title is Film, yet A
// has no label because its rule has no Name, and KRCC has no language because its rule has no
// lang. Where a rule is not read, as when it spans several lines, the title gives the label and
// the class name the language: KRCC stays ko although the rule says en-US. The region is cut off,
// and kr-KR becomes ko while a bare kr stays. The first rule of a class wins, so the second one
// for A adds no label.
INSTANTIATE_TEST_SUITE_P(
    Styles, ParseSami,
    ::testing::Values(
        SamiCase{
            "tracks_follow_rules_and_end_at_next_cue_of_class", kTwoClasses,
            head("lang=ko label=Korean") +
                "1\n00:00:01.000 --> 00:00:03.000\nHi\n\n2\n00:00:03.000 --> 00:00:08.000\nBye\n\n" +
                head("lang=en label=English") +
                "1\n00:00:01.000 --> 00:00:02.000\nHi-en\n\n2\n00:00:02.000 --> 00:00:03.000\nSecond\n\n"},
        SamiCase{
            "class_keys_keep_their_case",
            "<SAMI><HEAD><TITLE>Film</TITLE><STYLE><!--\n.krcc { Name: Korean; lang: ko-KR; }\n--></STYLE>"
            "</HEAD><BODY><SYNC Start=1000><P Class=krcc>Hi</BODY></SAMI>",
            head("lang=ko label=Film") + "1\n00:00:01.000 --> 00:00:06.000\nHi\n\n"},
        SamiCase{
            "unused_rule_leaves_later_tracks_adjusted",
            "<SAMI><STYLE><!-- .UNUSED { Name: Nobody; } .KRCC { Name: Korean; lang: ko-KR; } --></STYLE>"
            "<SYNC Start=1000><P Class=KRCC>A<SYNC Start=2000><P Class=ENCC>E<SYNC Start=4000><P "
            "Class=KRCC>B",
            head("lang=ko label=Korean") +
                "1\n00:00:01.000 --> 00:00:04.000\nA\n\n2\n00:00:04.000 --> 00:00:09.000\nB\n\n" +
                head("lang=en label=-") + "1\n00:00:02.000 --> 00:00:04.000\nE\n\n"},
        SamiCase{"rule_parameters",
                 "<SAMI><HEAD><TITLE>Film</TITLE><STYLE TYPE=\"text/css\">\n"
                 ".A { lang: ko-KR; }\n.B { lang: kr-KR; }\n.C { LANG: KR-KR; }\n"
                 ".D { Name:  English  ; lang: en-US; }\n.E { lang: kr; }\n.F { lang:}\n"
                 ".KRCC { Name: Korean; }\n.ENCC { lang: en; }\n.A { Name: Second rule; }\n"
                 "</STYLE></HEAD><BODY><SYNC Start=1000><P Class=A>a<P Class=B>b<P Class=C>c<P Class=D>d<P "
                 "Class=E>e<P Class=F>f<P Class=KRCC>k<P Class=ENCC>n",
                 head("lang=ko label=-") + "1\n00:00:01.000 --> 00:00:06.000\na\n\n" +
                     head("lang=ko label=-") + "1\n00:00:01.000 --> 00:00:06.000\nb\n\n" +
                     head("lang=ko label=-") + "1\n00:00:01.000 --> 00:00:06.000\nc\n\n" +
                     head("lang=en label=English") + "1\n00:00:01.000 --> 00:00:06.000\nd\n\n" +
                     head("lang=kr label=-") + "1\n00:00:01.000 --> 00:00:06.000\ne\n\n" +
                     head("lang= label=-") + "1\n00:00:01.000 --> 00:00:06.000\nf\n\n" +
                     head("lang=- label=Korean") + "1\n00:00:01.000 --> 00:00:06.000\nk\n\n" +
                     head("lang=en label=-") + "1\n00:00:01.000 --> 00:00:06.000\nn\n\n"},
        SamiCase{"rule_over_several_lines_is_not_read",
                 "<TITLE>T</TITLE><STYLE><!--\n.KRCC {\n Name: Korean;\n lang: en-US;\n}\n--></STYLE>"
                 "<SYNC Start=1000><P Class=KRCC>Hi",
                 head("lang=ko label=T") + "1\n00:00:01.000 --> 00:00:06.000\nHi\n\n"},
        SamiCase{"comment_needs_space_after_marker",
                 "<STYLE><!--\t.KRCC { Name: Korean; lang: en-US; } --></STYLE><SYNC Start=1000><P "
                 "Class=KRCC>a</P>"
                 "<STYLE><!--.ENCC{Name:English;lang:ko-KR;}--></STYLE><SYNC Start=2000><P Class=ENCC>b",
                 head("lang=ko label=-") + "1\n00:00:01.000 --> 00:00:02.000\na\n\n" +
                     head("lang=en label=-") + "1\n00:00:02.000 --> 00:00:07.000\nb\n\n"},
        SamiCase{"line_breaks_after_sync_with_rules_go_to_first_class",
                 "<STYLE><!-- .KRCC { lang: ko-KR; } --></STYLE><SYNC Start=1000>\n<P Class=KRCC>Hi\n"
                 "<SYNC Start=2000>\n<P Class=KRCC>Bye",
                 head("lang=ko label=-") +
                     "1\n00:00:01.000 --> 00:00:01.000\n\n\n2\n00:00:01.000 --> 00:00:02.000\nHi\n\n"
                     "3\n00:00:02.000 --> 00:00:02.000\n\n\n4\n00:00:02.000 --> 00:00:07.000\nBye\n\n"},
        SamiCase{"line_breaks_after_sync_without_rules_come_first",
                 "<SAMI><BODY><SYNC Start=1000>\r\n<P Class=KRCC>Hi",
                 head("lang=- label=-") + "1\n00:00:01.000 --> 00:00:06.000\n\n\n" + head("lang=ko label=-") +
                     "1\n00:00:01.000 --> 00:00:06.000\nHi\n\n"},
        SamiCase{"empty_title_gives_no_label",
                 "<TITLE>Film</TITLE><TITLE></TITLE><SYNC Start=0><P Class=ENCC>x",
                 head("lang=en label=-") + "1\n00:00:00.000 --> 00:00:05.000\nx\n\n"}),
    [](const ::testing::TestParamInfo<SamiCase>& info) { return std::string(info.param.name); });

// A line break tag may have white space and a slash before its ">", but no other letters, so <BRX>
// is copied like an unknown tag. Line breaks in the source are not line breaks in the cue: "\r\n
// y" comes out as three spaces and y. A ">" outside a tag is text. A "<" that is never closed is
// lost and what follows it is kept, so "abc<font color" gives "abcfont color". A closing SYNC
// without a paragraph adds no cue but still ends the one before it, at 0.900 instead of 5 seconds.
INSTANTIATE_TEST_SUITE_P(
    Text, ParseSami,
    ::testing::Values(
        SamiCase{"line_break_tags", "<SYNC Start=0><P>a<br>b<br/>c<br />d<BR>e <br> f</P>",
                 head("lang=- label=-") + "1\n00:00:00.000 --> 00:00:05.000\na\nb\nc\nd\ne \n f\n\n"},
        SamiCase{
            "line_breaks_in_any_case", "<SYNC Start=0><P>대문자<BR>줄바꿈<Br/>셋<bR\t/>넷<BRX>다섯",
            head("lang=- label=-") + "1\n00:00:00.000 --> 00:00:05.000\n대문자\n줄바꿈\n셋\n넷<BRX>다섯\n\n"},
        SamiCase{"other_tags_are_copied", "<SYNC Start=0><P>x<font color=red>red</font>\r\n y</SYNC>z",
                 head("lang=- label=-") +
                     "1\n00:00:00.000 --> 00:00:05.000\nx<font color=red>red</font>   y</SYNC>z\n\n"},
        SamiCase{"greater_than_in_text_is_text", "<SYNC Start=0><P>a > b",
                 head("lang=- label=-") + "1\n00:00:00.000 --> 00:00:05.000\na > b\n\n"},
        SamiCase{"greater_than_around_tags", "<SYNC Start=0><P>>1 > 0<br>x>y<i>z</i>></P><SYNC Start=900>",
                 head("lang=- label=-") + "1\n00:00:00.000 --> 00:00:00.900\n>1 > 0\nx>y<i>z</i>>\n\n"},
        SamiCase{"greater_than_in_title", "<TITLE>A > B</TITLE><SYNC Start=0><P>x",
                 head("lang=- label=A > B") + "1\n00:00:00.000 --> 00:00:05.000\nx\n\n"},
        SamiCase{"text_ending_inside_a_tag", "<SYNC Start=1000><P>abc<font color",
                 head("lang=- label=-") + "1\n00:00:01.000 --> 00:00:06.000\nabcfont color\n\n"},
        SamiCase{"empty_paragraph_and_nbsp",
                 "<SYNC Start=1000><P Class=KRCC></P><SYNC Start=2000><P Class=KRCC>&nbsp;</P>",
                 head("lang=ko label=-") +
                     "1\n00:00:01.000 --> 00:00:02.000\n\n\n2\n00:00:02.000 --> 00:00:07.000\n\u00A0\n\n"},
        SamiCase{"text_after_closed_paragraph_is_ignored", "<SYNC Start=0><P>in</P>out<SYNC Start=900>",
                 head("lang=- label=-") + "1\n00:00:00.000 --> 00:00:00.900\nin\n\n"},
        SamiCase{"sami_alone", "<SAMI>", ""},
        SamiCase{"no_paragraph_or_sync", "<SAMI><HEAD><TITLE>x</TITLE></HEAD><BODY>Hello</BODY></SAMI>", ""}),
    [](const ::testing::TestParamInfo<SamiCase>& info) { return std::string(info.param.name); });

TEST(ParseSamiStyle, ReadsVeryLongRule) {
  // A reader that limited the length of a rule, or recursed once for each character, could fail on
  // a name of this size.
  const std::string name(200'000, 'x');
  auto tracks = sami::parse_sami("<STYLE><!-- .KRCC { Name: " + name +
                                 "; lang: ko-KR; } --></STYLE>"
                                 "<SYNC Start=0><P Class=KRCC>a");
  // Has to stop the test on failure, since tracks[0] of an empty vector is undefined behaviour.
  ASSERT_EQ(tracks.size(), 1u);
  // The label is the proof that the rule was read: KRCC gives "ko" without any rule, so the
  // language alone would not show it.
  EXPECT_EQ(tracks[0].label, name);
  EXPECT_EQ(tracks[0].language, "ko");
}

// The hand-written attribute matcher must find what the pattern finds.
TEST(SamiAttributes, MatchLikeThePattern) {
  // Name and value may both be empty, but the "=" between them is required. A lone "=" is thus a
  // match with two empty parts, and a word without "=" after it is none.
  regex::Pattern pattern(regex::concat({"(?<name>", regex::kWordClass, "*)", regex::kSpaceClass,
                                        "*=", regex::kSpaceClass, "*(?<value>", regex::kWordClass, "*)"}));
  const int name = pattern.group("name");
  const int value = pattern.group("value");
  // In "x==y" the first match is x with an empty value, as the second "=" is no word character;
  // the search goes on there and finds an empty name with the value y. In "a= =b" the space
  // belongs to the first match, which gives a with an empty value, then an empty name with b.
  const char* inputs[] = {
      "Start=1000",
      "Class=KRCC ID=x",
      "a b=c",
      "a = b  c=\td",
      "x==y",
      "a= =b",
      "Start=\"1000\" class='x'",
      "=",
      "Start=+250 End=-5",
      "\xED\x95\x9C\xEA\xB8\x80=\xEA\xB0\x92 e\xCC\x81=1",  // Hangul and a combining accent
      "k\xE3\x80\x80=\xC2\xA0v",                            // ideographic space and no-break space
      "a\xFF=b \xC3=c",                                     // ill-formed bytes
      "no equals here",
  };
  for (std::string_view input : inputs) {
    // Holds views and not copies, which works because the inputs are string literals that outlive
    // the loop.
    std::vector<std::pair<std::string_view, std::string_view>> expected;
    regex::Matcher m(pattern);
    std::size_t from = 0;
    while (m.find(input, from)) {
      expected.emplace_back(m.group(name), m.group(value));
      // A match contains at least its "=", so its end lies beyond from and the loop comes to an
      // end.
      from = m.end();
    }
    EXPECT_EQ(sami::attribute_matches(input), expected) << input;
  }
}

// Names are compared without regard to case and in full, so "classes" does not answer for "CLASS".
// The value keeps its own case, which matters because class keys are case-sensitive.
TEST(SamiAttributes, LaterNameWins) {
  EXPECT_EQ(sami::find_attribute("start=1 START=2 other=3", "START"), "2");
  EXPECT_EQ(sami::find_attribute("class=KrCc", "CLASS"), "KrCc");
  // An absent name gives nullopt, which is distinct from an attribute that is there with an empty
  // value.
  EXPECT_EQ(sami::find_attribute("classes=1", "CLASS"), std::nullopt);
}

}  // namespace
}  // namespace subtitle
