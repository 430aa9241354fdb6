#include "budget.hpp"

#include <gtest/gtest.h>

namespace subtitle {
namespace {

// Past its budget a parse gives no track at all rather than part of one.
TEST(TextBudget, ExhaustedParseGivesNoTrack) {
  const std::string vtt = "k\n00:00:01.000 --> 00:00:04.000\nOne <00:00:02.000>two <00:00:03.000>three\n";
  // Steps "One ", "One two ", "One two three", each with the id "k": 5 + 9 + 14 bytes.
  EXPECT_EQ(vtt::parse_vtt(vtt, 28).at(0).cues.size(), 3u);
  EXPECT_TRUE(vtt::parse_vtt(vtt, 27).empty());

  // Every class's track carries its own copy of the title.
  const std::string sami = "<TITLE>Film</TITLE><SYNC Start=0><P Class=A>a<P Class=B>b<P Class=C>c";
  EXPECT_EQ(sami::parse_sami(sami, 15).size(), 3u);
  EXPECT_TRUE(sami::parse_sami(sami, 14).empty());
}

}  // namespace
}  // namespace subtitle
