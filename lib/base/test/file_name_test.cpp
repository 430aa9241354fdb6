#include "base/file_name.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace {

// "한" (U+D55C): three bytes in UTF-8.
std::string korean(std::size_t characters) {
  std::string out;
  for (std::size_t i = 0; i < characters; ++i) out += "\xED\x95\x9C";
  return out;
}

TEST(FileName, CutsTheHeadAtACharacterBoundaryAndKeepsTheTail) {
  struct Case {
    std::string head, tail, expected;
  };
  const Case cases[] = {
      {"clip", ".mp4", "clip.mp4"},
      {std::string(251, 'a'), ".mp4", std::string(251, 'a') + ".mp4"},  // exactly 255: as made
      {std::string(252, 'a'), ".mp4", std::string(251, 'a') + ".mp4"},
      {korean(80), ".mp4", korean(80) + ".mp4"},  // 244 bytes
      // 84 characters make 252 bytes: 251 leave room for 83 of them, never a part of the 84th.
      {korean(84), ".mp4", korean(83) + ".mp4"},
      {korean(84), " (12).mp4", korean(82) + " (12).mp4"},
      {"a" + korean(84), ".mp4", "a" + korean(83) + ".mp4"},
      // A tail that leaves no room: the whole name is cut at its end.
      {"12.", std::string(300, 'x'), "12." + std::string(252, 'x')},
      {"", korean(90), korean(85)},
  };
  for (const auto& c : cases) {
    const std::string fitted = base::fit_file_name(c.head, c.tail);
    EXPECT_EQ(fitted, c.expected) << c.head.size() << " + " << c.tail.size();
    EXPECT_LE(fitted.size(), base::kMaxFileNameBytes);
    EXPECT_TRUE(base::is_valid_utf8(fitted));
  }
}

TEST(FileName, Utf8CutsNeverSplitACharacter) {
  const std::string text = "a" + korean(2) + "\xF0\x9F\x8E\xAC";  // a, two 3-byte and one 4-byte character
  const std::size_t ends[] = {0, 1, 1, 1, 4, 4, 4, 7, 7, 7, 7, 11, 11};
  for (std::size_t bytes = 0; bytes < std::size(ends); ++bytes)
    EXPECT_EQ(base::utf8_prefix(text, bytes).size(), ends[bytes]) << bytes;
}

}  // namespace
