/*
 * Checks how parse_subtitle_bytes settles on a character encoding and then on a subtitle format,
 * by feeding it raw bytes and comparing the tracks it returns. Most tests flatten the result
 * through testing::render, so that one expected string covers the type, language, label, times and
 * text together. Inputs are built in place, read from fixtures that hold the same text in several
 * encodings, or converted by ICU at run time. The expected strings spell out the rendered layout,
 * so a change to that layout touches most of these tests.
 */
#include "subtitle/convert.hpp"

#include <thread>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include "decode.hpp"
#include "render.hpp"
#include "support/fixture.hpp"

namespace subtitle {
namespace {

// Widens each byte to one 16-bit unit by pairing it with a NUL, which is right for ASCII only: a
// two-byte UTF-8 character would become two wrong units. The mark always comes first; a caller
// that wants none drops it with substr(2).
std::string utf16(std::string_view ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

// `bytes` is a std::string because the UTF-16 rows contain NULs, at which a plain C string would
// end.
struct EntryCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

constexpr const char* kSami = "<SAMI><BODY><SYNC Start=1000><P Class=ENCC>Hi</BODY></SAMI>";
// No SYNC follows the one at 1000 ms, so the cue is expected to last 5 seconds and end at 6.000.
// The language "en" can come only from the class name ENCC, as the input has no style block.
const std::string kSamiOut =
    "# application/x-sami lang=en label=-\nWEBVTT\n\n1\n00:00:01.000 --> 00:00:06.000\nHi\n\n";
// The rendered head of a track without a WEBVTT header and with no cues yet; tests append the cues
// they expect.
const std::string kSrtOut = "# application/x-subrip lang=- label=-\nWEBVTT\n\n";

// The rows fix the order of the choice: a mark is removed first, a SAMI start beats a later arrow,
// and a header counts only when spelled exactly. In parse_vtt the line "webvtt" is taken for a cue
// id, and the blank line after it drops that block, so only the real cue remains. In the malformed
// row the cut-off pair E2 82 becomes one U+FFFD, not two.
TEST(ParseSubtitleBytes, PicksFormatAfterDecoding) {
  const EntryCase cases[] = {
      {"empty", "", ""},
      {"two_characters", "ab", ""},
      {"arrow_alone", "-->", ""},
      {"no_known_form", "just some text\n", ""},
      {"utf8_mark_before_header", "\xEF\xBB\xBFWEBVTT\n\n00:01.000 --> 00:02.000\nHi\n",
       "# text/vtt lang=- label=-\nWEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nHi\n\n"},
      {"utf16le_mark_sami", utf16(kSami, false), kSamiOut},
      {"utf16be_mark_sami", utf16(kSami, true), kSamiOut},
      {"invalid_utf8_after_mark",
       "\xEF\xBB\xBF"
       "1\n00:00:01,000 --> 00:00:02,000\nA\xFF"
       "B\xE2\x82\n",
       kSrtOut + "1\n00:00:01.000 --> 00:00:02.000\nA\uFFFDB\uFFFD\n\n"},
      {"sami_prefix_wins_over_arrow", std::string(kSami) + "<!-- -->", kSamiOut},
      {"lower_case_header_goes_by_arrow", "webvtt\n\n00:01.000 --> 00:02.000\nx\n",
       kSrtOut + "1\n00:00:01.000 --> 00:00:02.000\nx\n\n"},
      {"space_before_header_goes_by_arrow", " WEBVTT\n\n00:01.000 --> 00:02.000\nx\n",
       kSrtOut + "1\n00:00:01.000 --> 00:00:02.000\nx\n\n"},
      {"lower_case_sami_without_arrow", "<sami><body><sync start=1000><p>x", ""},
      {"xml_declaration_before_sami", "<?xml version=\"1.0\"?>\n" + std::string(kSami), ""},
      {"xml_declaration_with_commented_style",
       "<?xml version=\"1.0\"?>\n<SAMI><HEAD><STYLE><!--\n.ENCC { lang: en-US; }\n--></STYLE></HEAD>"
       "<BODY><SYNC Start=1000><P Class=ENCC>Hi</BODY></SAMI>",
       ""},
  };
  // The row's name is printed on failure, and EXPECT_EQ lets the remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(testing::render(parse_subtitle_bytes(c.bytes)), c.expected) << c.name;
}

TEST(ParseSubtitleBytes, AcceptsByteSpans) {
  std::string text = "00:01.000 --> 00:02.000\nx\n";
  // The span only borrows the storage of `text`, which must therefore outlive it.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(parse_subtitle_bytes(bytes), parse_subtitle_text(text));
}

// Each cue ends where the next begins, and the last gets 5 seconds: 15.500 to 20.500. The second
// cue holds nothing but a no-break space and is still kept.
const std::string kKoreanOut =
    "# application/x-sami lang=ko label=한국어\nWEBVTT\n\n"
    "1\n00:00:01.000 --> 00:00:03.500\n안녕하세요, 오늘은 날씨가 정말 좋네요.\n\n"
    "2\n00:00:03.500 --> 00:00:04.000\n\u00A0\n\n"
    "3\n00:00:04.000 --> 00:00:07.250\n우리는 바닷가에 가서\n하루 종일 이야기를 나누었습니다.\n\n"
    "4\n00:00:07.250 --> 00:00:09.800\n그 사람은 아무 말도 하지 않고 웃기만 했어요.\n\n"
    "5\n00:00:09.800 --> 00:00:12.000\n시간이 흐르면 모든 것이 변한다고 하지만\n\n"
    "6\n00:00:12.000 --> 00:00:15.500\n나는 그날의 바람 소리를 아직도 기억합니다.\n\n"
    "7\n00:00:15.500 --> 00:00:20.500\n<font color=\"#ffff00\">끝까지 함께 해 주셔서 감사합니다.</font>\n\n";

TEST(ParseSubtitleBytes, DecodesKoreanSamiInEveryCharset) {
  for (const char* name :
       {"korean.utf8.smi", "korean.cp949.smi", "korean.utf16le-bom.smi", "korean.utf16be-bom.smi"}) {
    // All four encodings are held to the same string, so a slip in any one decoder shows up under
    // its file name.
    EXPECT_EQ(testing::render(parse_subtitle_bytes(fixture(name))), kKoreanOut) << name;
  }
}

// The first input ends in the unit D800, then "B", then half a unit. "B" must survive, as the lone
// surrogate may not swallow the unit after it. The explicit length 5 keeps the NULs, and the split
// literals stop "B" and "C" from being read as further hex digits of the escapes before them.
TEST(ParseSubtitleBytes, ReplacesMalformedSequencesWithReplacementCharacter) {
  // A lone surrogate and an odd last byte in UTF-16.
  std::string bytes = utf16("1\n00:00:01,000 --> 00:00:02,000\nA", false) + std::string(
                                                                                "\x00\xD8"
                                                                                "B\x00"
                                                                                "C",
                                                                                5);
  EXPECT_EQ(testing::render(parse_subtitle_bytes(bytes)),
            kSrtOut + "1\n00:00:01.000 --> 00:00:02.000\nA\uFFFDB\uFFFD\n\n");

  // A byte that is no lead byte in a detected legacy charset gives U+FFFD, not the charset's SUB.
  std::string korean = fixture("korean.cp949.smi");
  // The entity is plain ASCII, so it can be found in the CP949 bytes as it stands. It is the whole
  // text of the second cue, which is then left with just the bad byte; the check on the first cue
  // shows that the charset was still recognised.
  korean.replace(korean.find("&nbsp;"), 6, "\xFF");
  auto tracks = parse_subtitle_bytes(korean);
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks[0].cues.size(), 7u);
  EXPECT_EQ(tracks[0].cues[1].text, "\uFFFD");
  EXPECT_EQ(tracks[0].cues[0].text, "안녕하세요, 오늘은 날씨가 정말 좋네요.");
}

TEST(ParseSubtitleBytes, DecodesLegacyLatinWithoutMark) {
  auto tracks = parse_subtitle_bytes(fixture("french.cp1252.srt"));
  EXPECT_EQ(tracks, parse_subtitle_text(fixture("french.utf8.srt")));
  // These two must stop the test on failure, because the lines below index into the track and its
  // cues.
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks[0].cues.size(), 6u);
  EXPECT_EQ(tracks[0].mime, "application/x-subrip");
  EXPECT_EQ(tracks[0].cues[2].text,
            "C'était très agréable : le café était délicieux\net les crêpes étaient dorées à souhait.");
  // The bytes 0x80-0x9F of windows-1252 ("’", "œ", "€", "—").
  EXPECT_EQ(tracks[0].cues[5].text, "L’œuvre coûte 20 € — « magnifique », disait-on.");
}

TEST(ParseSubtitleBytes, KeepsUtf8WithAndWithoutMark) {
  const std::string expected =
      "# application/x-subrip lang=- label=-\nWEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n"
      "Ünïcödé — “quotes” and 日本語 text\n\n2\n00:00:02.500 --> 00:00:04.000\nSecond line: naïve café\n\n";
  EXPECT_EQ(testing::render(parse_subtitle_bytes(fixture("mixed.utf8.srt"))), expected);
  // A mark left in the text would stand before the first cue's id "1" and break the match with the
  // same expected string.
  EXPECT_EQ(testing::render(parse_subtitle_bytes(fixture("mixed.utf8-bom.srt"))), expected);
}

// A text in `charset`, made by the platform's converters.
std::string encode(const char* charset, const std::string& utf8) {
  // Four bytes for each input byte, plus 16 for escape sequences. Should that still be too little,
  // the conversion reports an error and the result is empty.
  std::string out(utf8.size() * 4 + 16, '\0');
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = ucnv_convert(charset, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                 static_cast<int32_t>(utf8.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err)) << charset << " " << u_errorName(err);
  out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The comma in the times is the SubRip form; the expected outputs show the same times with a
// point.
std::string one_cue(const std::string& text) { return "1\n00:00:01,000 --> 00:00:02,000\n" + text + "\n\n"; }

// Bytes without a mark that are valid UTF-8 and yet another charset.
TEST(ParseSubtitleBytes, DetectsCharsetsWhoseBytesAreAlsoValidUtf8) {
  // UTF-16 without its mark: NULs between ASCII letters.
  for (const char* name : {"korean.utf16le-bom.smi", "korean.utf16be-bom.smi"})
    EXPECT_EQ(testing::render(parse_subtitle_bytes(fixture(name).substr(2))), kKoreanOut) << name;
  // Without its mark this is a NUL before each ASCII character, which is also valid UTF-8, so only
  // the pattern of NULs gives the encoding away.
  EXPECT_EQ(testing::render(parse_subtitle_bytes(utf16(one_cue("Hello"), true).substr(2))),
            kSrtOut + "1\n00:00:01.000 --> 00:00:02.000\nHello\n\n");

  // 7-bit escape encodings.
  const std::string japanese = encode("ISO-2022-JP", one_cue("日本語のテキストです"));
  // Makes sure the converter really wrote escape sequences; otherwise the check below would say
  // nothing about detecting them.
  ASSERT_NE(japanese.find('\x1B'), std::string::npos);
  EXPECT_EQ(testing::render(parse_subtitle_bytes(japanese)),
            kSrtOut + "1\n00:00:01.000 --> 00:00:02.000\n日本語のテキストです\n\n");
  // The Encoding Standard decodes these two as a single error: no track, and never their
  // escape sequences as text.
  std::string chinese = encode("HZ", one_cue("中文字幕文本测试"));
  if (chinese.starts_with("~}")) chinese.erase(0, 2);  // a redundant switch to ASCII first
  const std::string korean = encode("ISO-2022-KR", one_cue("한국어 텍스트입니다"));
  // Both results below are expected to be empty, which a failed conversion would also give, so the
  // escapes are confirmed first.
  ASSERT_NE(chinese.find("~{"), std::string::npos);
  ASSERT_NE(korean.find('\x1B'), std::string::npos);
  EXPECT_TRUE(parse_subtitle_bytes(chinese).empty());
  EXPECT_TRUE(parse_subtitle_bytes(korean).empty());

  // Valid UTF-8 with other than ASCII stays UTF-8, also where the platform detector alone
  // would guess a DOS code page; plain ASCII stays as it is.
  for (const char* text : {"Straße", "Naïve", "plain text", "~ tilde and {braces}"})
    EXPECT_EQ(testing::render(parse_subtitle_bytes(one_cue(text))),
              kSrtOut + "1\n00:00:01.000 --> 00:00:02.000\n" + text + "\n\n")
        << text;
}

// CP949 whose first syllables are also UTF-8 byte pairs ("체" is C3 BC), so that the platform
// detector stops at UTF-8, while the bytes as a whole are not UTF-8.
TEST(ParseSubtitleBytes, DecodesLegacyBytesThatBeginLikeUtf8InTheLegacyCharset) {
  const std::string sami =
      "<SAMI>\n<HEAD>\n<TITLE>Lecture 3</TITLE>\n<STYLE TYPE=\"text/css\">\n<!--\n"
      "P { margin-left:8pt; margin-right:8pt; text-align:center; }\n"
      ".KRCC { Name:Korean; lang:ko-KR; }\n-->\n</STYLE>\n</HEAD>\n<BODY>\n"
      "<SYNC Start=1000><P Class=KRCC>체크카드 챙겨 줘\n"
      "<SYNC Start=3000><P Class=KRCC>&nbsp;\n"
      "<SYNC Start=4000><P Class=KRCC>대문자<BR>줄바꿈\n"
      "</BODY>\n</SAMI>\n";
  const std::string bytes = encode("windows-949", sami);
  // Guards the premise: were the bytes valid UTF-8 as a whole, the test would no longer reach the
  // legacy charset.
  ASSERT_EQ(decode::utf8_form(bytes), decode::Utf8Form::Invalid);
  // The label and language come from the style rule for KRCC. The source line breaks before each
  // SYNC are not part of the cue text, while BR becomes a line break.
  EXPECT_EQ(testing::render(parse_subtitle_bytes(bytes)),
            "# application/x-sami lang=ko label=Korean\nWEBVTT\n\n"
            "1\n00:00:01.000 --> 00:00:03.000\n체크카드 챙겨 줘\n\n"
            "2\n00:00:03.000 --> 00:00:04.000\n\u00A0\n\n"
            "3\n00:00:04.000 --> 00:00:09.000\n대문자\n줄바꿈\n\n");
}

// The shared compiled patterns and case map must not carry state between callers.
TEST(ParseSubtitleBytes, RunsOnManyThreadsAtOnce) {
  const std::string korean = fixture("korean.cp949.smi");
  const std::string vtt = "WEBVTT\n\n00:00:01.000 --> 00:00:04.000\nOne <00:00:02.000>two\n";
  // Worked out before any thread starts, so it serves as the single-threaded reference.
  const std::string expected_vtt = testing::render(parse_subtitle_text(vtt));
  // Each thread counts in its own element and the vector is never resized, so no lock is needed.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is copied because the loop goes on changing it; everything else is shared by reference
    // and stays alive until the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (testing::render(parse_subtitle_bytes(korean)) != kKoreanOut) ++failures[t];
        if (testing::render(parse_subtitle_bytes(vtt)) != expected_vtt) ++failures[t];
      }
    });
  }
  // The counts may be read only after every thread has been joined.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace subtitle
