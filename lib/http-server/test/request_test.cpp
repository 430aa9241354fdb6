#include "http_server/request.hpp"

#include <clocale>

#include <gtest/gtest.h>

namespace http_server {
namespace {

// Field names compare without regard to ASCII case only: other bytes must match exactly, in
// whichever locale the process runs.
TEST(Headers, NamesCompareWithoutRegardToAsciiCaseOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"HOST", "host", true},
      {"X-Id_1", "x-ID_1", true},
      {"host", "hos", false},
      {"host", "hosT ", false},
      {"[", "{", false},  // 0x5b and 0x7b differ by the case bit but are not letters
      {"@", "`", false},
      {"\xc3\x89", "\xc3\xa9", false},  // É and é: not ASCII
      {"", "", true},
  };
  std::setlocale(LC_ALL, "C.UTF-8");
  for (const auto& c : cases) EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  std::setlocale(LC_ALL, "C");

  Headers headers;
  headers.add("User-Agent", "first");
  headers.add("user-agent", "second");
  EXPECT_EQ(headers.get("USER-AGENT"), "first");
  headers.set("User-agent", "only");
  ASSERT_EQ(headers.fields().size(), 1u);
  EXPECT_EQ(headers.get("user-agent"), "only");
  headers.remove("USER-AGENT");
  EXPECT_FALSE(headers.contains("user-agent"));
}

}  // namespace
}  // namespace http_server
