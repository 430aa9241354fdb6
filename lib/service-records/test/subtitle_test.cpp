/*
 * Checks the JSON form of subtitles, single and in lists, by comparing exact texts. Single inputs
 * go through read, which gives read_subtitle a json::Reader of its own; what is read is compared
 * after serialize_subtitle, what is refused by the message that message_of takes from the error.
 * Lists go to read_subtitle_list as whole texts, so those tests also cover what stands around the
 * array.
 */
#include "service_records/subtitle.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace service_records {
namespace {

using test::message_of;
using test::U;

// Takes one value from the front of the text and does not check what follows it; the whole-text
// rule is tested through read_subtitle_list.
json::Result<Subtitle> read(std::string_view text) {
  json::Reader r(text);
  return read_subtitle(r);
}

struct ReadCase {
  std::string_view input;
  std::string_view written;
};

TEST(Subtitle, ReadsAndWritesBack) {
  const ReadCase cases[] = {
      // aliases are read, the main keys written
      {R"({"src":"https://cdn.example/a.vtt","srclang":"en"})",
       R"({"url":"https://cdn.example/a.vtt","language":"en"})"},
      // written in field order whatever the input order
      {R"({"mode":"showing","label":"Korean","language":"ko","url":"https://cdn.example/k.smi"})",
       R"({"url":"https://cdn.example/k.smi","language":"ko","label":"Korean","mode":"showing"})"},
      // normalised URL: lower-case scheme and host, "/" for an empty path
      {R"({"url":"HTTPS://CDN.EXAMPLE"})", R"({"url":"https://cdn.example/"})"},
      // null is absent, an empty text is present
      {R"({"url":"https://a.example/s","mode":null,"language":null,"label":""})",
       R"({"url":"https://a.example/s","label":""})"},
      // unknown members are skipped, nested values included
      {R"({"kind":{"a":[1,{"b":null}],"c":"d"},"url":"https://a.example/s","default":true})",
       R"({"url":"https://a.example/s"})"},
      // the one-key object form of a mode
      {R"({"url":"https://a.example/s","mode":{"hidden":null}})",
       R"({"url":"https://a.example/s","mode":"hidden"})"},
      // array forms, trailing values left off
      {R"(["https://a.example/s"])", R"({"url":"https://a.example/s"})"},
      {R"(["https://a.example/s",null,"Label"])", R"({"url":"https://a.example/s","label":"Label"})"},
      {R"(["https://a.example/s","en","English","autoSelect"])",
       R"({"url":"https://a.example/s","language":"en","label":"English","mode":"autoSelect"})"},
      // escapes: only quote, backslash and control characters; other characters as UTF-8
      {R"({"url":"https://a.example/s","label":"\"q\"\\\u0001\n한"})",
       R"({"url":"https://a.example/s","label":"\"q\"\\\u0001\n한"})"},
  };
  for (const auto& c : cases) {
    auto s = read(c.input);
    // Stops the test here, since dereferencing a result without a value is undefined. The message
    // is streamed only on failure, so s.error() is not touched for a good case.
    ASSERT_TRUE(s.has_value()) << c.input << ": " << s.error().to_string();
    EXPECT_EQ(serialize_subtitle(*s), c.written) << c.input;
  }
}

TEST(Subtitle, ReadsFieldValues) {
  // Looks at the fields themselves: a reader and a writer that swapped the same two fields would
  // still pass the round trip above.
  auto s = read(R"({"src":"https://a.example/s","srclang":"en"})");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, (Subtitle{U("https://a.example/s"), "en", std::nullopt, std::nullopt}));
  auto m = read(R"({"url":"https://a.example/s","mode":"hidden","label":""})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->mode, SubtitleMode::Hidden);
  // An absent label would compare unequal to "", so this also shows that the empty text is kept as
  // present.
  EXPECT_EQ(m->label, "");
}

struct ErrorCase {
  std::string_view input;
  std::string_view message;
};

// Duplicates count by field, not by spelling: url with src fails in either order and is reported
// under the main key. A null counts as seen, so mode null followed by mode hidden is a duplicate
// too. Broken JSON inside an unknown member still fails the record, although its value would be
// skipped.
TEST(Subtitle, RejectsWithItsReason) {
  const ErrorCase cases[] = {
      {R"({"url":"https://a.example/","src":"https://b.example/"})", "duplicate field `url`"},
      {R"({"src":"https://b.example/","url":"https://a.example/"})", "duplicate field `url`"},
      {R"({"language":"en","url":"https://a.example/","srclang":"ko"})", "duplicate field `language`"},
      {R"({"url":"https://a.example/","mode":null,"mode":"hidden"})", "duplicate field `mode`"},
      {R"({"label":null,"url":"https://a.example/","label":"x"})", "duplicate field `label`"},
      {R"({"language":"en","label":"English","mode":"showing"})", "missing field `url`"},
      {R"({"url":"subtitle.vtt"})",
       R"(invalid value: string "subtitle.vtt", expected relative URL without a base)"},
      {R"({"url":""})", R"(invalid value: string "", expected relative URL without a base)"},
      {R"({"url":"https://a.example:99999/"})",
       R"(invalid value: string "https://a.example:99999/", expected invalid port number)"},
      {R"({"url":null})", "invalid type: null, expected a string representing an URL"},
      {R"({"url":"https://a.example/","mode":"Showing"})",
       "unknown variant `Showing`, expected one of `autoSelect`, `showing`, `hidden`"},
      {R"({"url":"https://a.example/","mode":{"hidden":1}})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"url":"https://a.example/","mode":{}})", "invalid length 0, expected a map with a single key"},
      {R"({"url":"https://a.example/","mode":{"hidden":null,"showing":null}})",
       "invalid length 2, expected a map with a single key"},
      {R"({"url":"https://a.example/","mode":3})", "invalid type: integer `3`, expected enum SubtitleMode"},
      {R"({"url":"https://a.example/","label":5})", "invalid type: integer `5`, expected a string"},
      {R"({"url":"https://a.example/","language":true})", "invalid type: boolean `true`, expected a string"},
      {R"([])", "invalid length 0, expected struct Subtitle with 1 to 4 elements"},
      {R"(["https://a.example/","en","English","hidden","extra"])",
       "invalid length 5, expected struct Subtitle with 1 to 4 elements"},
      {R"("https://a.example/")", R"(invalid type: string "https://a.example/", expected struct Subtitle)"},
      {R"(null)", "invalid type: null, expected struct Subtitle"},
      {R"({"url":"https://a.example/","x":[1,}})", "expected value"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(read(c.input)), c.message) << c.input;
}

TEST(SubtitleList, KeepsOrderAndFailsAsAWhole) {
  auto list =
      read_subtitle_list(R"([{"url":"https://a.example/1"},{"src":"https://a.example/1","srclang":"en"}])");
  ASSERT_TRUE(list.has_value());
  // Both elements hold the same URL, so the size also shows that equal URLs are not merged.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(serialize_subtitle_list(*list),
            R"([{"url":"https://a.example/1"},{"url":"https://a.example/1","language":"en"}])");

  EXPECT_EQ(serialize_subtitle_list({}), "[]");
  // Whitespace inside and after the array is no content: the CR, LF and tab here do not count as
  // trailing characters.
  auto empty = read_subtitle_list(" [ ]\r\n\t");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // The first element is good and the second lacks its url: the result holds the error alone, not
  // a list of one.
  auto second_bad = read_subtitle_list(R"([{"url":"https://a.example/1"},{"label":"x"}])");
  ASSERT_FALSE(second_bad.has_value());
  EXPECT_EQ(second_bad.error().message(), "missing field `url`");
  // Path indexes count from 0, so the second element is [1].
  EXPECT_EQ(second_bad.error().path(), "[1]");
}

// A null is refused rather than read as an empty list, and the two EOF messages tell a text with
// no value from an array left open.
TEST(SubtitleList, WholeTextHoldsExactlyOneArray) {
  const ErrorCase cases[] = {
      {"[] x", "trailing characters"},
      {"[][]", "trailing characters"},
      {"null", "invalid type: null, expected a sequence"},
      {R"({"url":"https://a.example/"})", "invalid type: map, expected a sequence"},
      {"", "EOF while parsing a value"},
      {"[", "EOF while parsing a list"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(read_subtitle_list(c.input)), c.message) << c.input;
}

TEST(SubtitleList, ErrorsCarryTheirPosition) {
  auto e = read_subtitle_list("[\n  {\"url\":\"x\"}]");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().line(), 2u);
  EXPECT_EQ(e.error().to_string(),
            R"(invalid value: string "x", expected relative URL without a base at line 2 column 12)");
}

}  // namespace
}  // namespace service_records
