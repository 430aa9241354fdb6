/*
 * Checks lossy decoding, validation and encoding of UTF-8 against literal bytes. One table serves
 * both the decoder and the validator, while the encoder test appends code points to a single
 * string. That string is then given to the validator, so the two directions are also checked
 * against each other.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view R = base::kReplacementCharacter;

struct LossyCase {
  std::string_view input;
  std::string expected;
};

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD (the Encoding Standard's
// examples and the boundaries of every lead byte).
TEST(Utf8, LossyDecodeReplacesEachMaximalSubpartOnce) {
  // In the case with F1 80 80 E1 80 C2, each lead byte starts a sequence that the next one cuts
  // off, giving three replacements. In E0 80 80 the second byte is outside the range allowed after
  // E0, so each byte is replaced alone.
  const LossyCase cases[] = {
      {"", ""},
      {"plain ascii, longer than eight bytes", "plain ascii, longer than eight bytes"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\x80", std::string(R)},
      {"\xBF\xBF", std::string(R) + std::string(R)},
      {"\xC0\xAF", std::string(R) + std::string(R)},  // overlong lead
      {"\xC1\xBF", std::string(R) + std::string(R)},
      {"\xE0\x80\x80", std::string(R) + std::string(R) + std::string(R)},  // overlong 3-byte
      {"\xE0\xA0", std::string(R)},                                        // truncated at the end
      {"\xE2\x82x", std::string(R) + "x"},                                 // truncated before ASCII
      {"\xED\xA0\x80", std::string(R) + std::string(R) + std::string(R)},  // surrogate
      {"\xF0\x9F\x98", std::string(R)},
      {"\xF0\x8F\xBF\xBF", std::string(R) + std::string(R) + std::string(R) + std::string(R)},
      {"\xF4\x90\x80\x80", std::string(R) + std::string(R) + std::string(R) + std::string(R)},
      {"\xF5\x80", std::string(R) + std::string(R)},
      {"\xFF", std::string(R)},
      {"a\xF1\x80\x80\xE1\x80\xC2z", "a" + std::string(R) + std::string(R) + std::string(R) + "z"},
      {std::string_view("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::decode_utf8_lossy(c.input), c.expected)
        << "input: " << testing::PrintToString(std::string(c.input));
    // Decoding leaves well-formed input unchanged and alters the ill-formed rows, so this
    // comparison gives the validator's expected answer without another column.
    EXPECT_EQ(base::is_valid_utf8(c.input), c.expected == c.input)
        << "input: " << testing::PrintToString(std::string(c.input));
  }
}

TEST(Utf8, AppendsEveryLengthOfEncoding) {
  std::string out;
  // These take one, two, three and four bytes, and the last is the highest code point, F4 8F BF
  // BF.
  for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) base::append_utf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_TRUE(base::is_valid_utf8(out));
}

}  // namespace
