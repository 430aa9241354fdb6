/*
 * Runs a table of byte strings through debug_quote and compares the quoted text, from short
 * escapes to hexadecimal ones and bytes outside ASCII.
 */
#include "base/quote.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DebugQuote, EscapesQuotesBackslashesAndEveryControlCharacter) {
  // Inputs with a NUL byte carry an explicit length, since a view made from a bare literal would
  // stop at the first NUL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {"a\"b\\c\n\t\r", R"("a\"b\\c\n\t\r")"},
      {std::string_view("\0\x01\x7f", 3), R"("\u{0}\u{1}\u{7f}")"},
      {std::string_view("nul\0end", 7), R"("nul\u{0}end")"},
      {"\x01\x1b[31m\x1f\x7f", R"("\u{1}\u{1b}[31m\u{1f}\u{7f}")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xc3\xa9\xc2\x85", "\"\xc3\xa9\\u{85}\""},  // C1 controls too
      {"\xc2", "\"\xc2\""},                         // a cut sequence is kept
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(base::debug_quote(input), expected) << testing::PrintToString(std::string(input));
  }
}

}  // namespace
