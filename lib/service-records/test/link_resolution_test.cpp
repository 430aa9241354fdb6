/*
 * Feeds link-resolution answers to the JSON reader and checks either the URLs it yields or the
 * exact error text. An answer is accepted whole or not at all, and a struct may arrive as an
 * object or as an array of its fields.
 */
#include "service_records/link_resolution.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace service_records::link {
namespace {

using test::message_of;

std::vector<std::string> hrefs(const Response& r) {
  std::vector<std::string> out;
  for (const auto& u : r.data.url) out.emplace_back(u.href());
  return out;
}

TEST(LinkAnswer, ReadsTheUrlList) {
  const struct {
    std::string_view body;
    std::vector<std::string> urls;
  } cases[] = {
      {R"({"data":{"url":["https://m.example/a.mp4","HTTPS://M.EXAMPLE"]}})",
       {"https://m.example/a.mp4", "https://m.example/"}},
      {R"( {"data":{"url":[]}} )", {}},
      {R"({"meta":{"x":[1]},"data":{"next":null,"url":["https://m.example/1"]},"error":{"name":"x"}})",
       {"https://m.example/1"}},
      {R"([[["https://m.example/1","https://m.example/2"]]])",
       {"https://m.example/1", "https://m.example/2"}},
      {R"([{"url":["https://m.example/1"]}])", {"https://m.example/1"}},
  };
  for (const auto& c : cases) {
    auto r = read_response(c.body);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(r.has_value()) << c.body << ": " << r.error().to_string();
    EXPECT_EQ(hrefs(*r), c.urls) << c.body;
  }
}

// One relative entry rejects the list even though the entry before it is valid. In array form, too
// few elements give a length error, while a surplus one is reported as trailing characters.
TEST(LinkAnswer, RejectsWithItsReason) {
  const struct {
    std::string_view body;
    std::string_view message;
  } cases[] = {
      {R"({"error":{"name":"NotFound","message":"no link"}})", "missing field `data`"},
      {R"({"data":{}})", "missing field `url`"},
      {R"({"data":{"url":"https://m.example/1"}})",
       R"(invalid type: string "https://m.example/1", expected a sequence)"},
      {R"({"data":{"url":[1]}})", "invalid type: integer `1`, expected a string representing an URL"},
      {R"({"data":{"url":[null]}})", "invalid type: null, expected a string representing an URL"},
      {R"({"data":{"url":["https://m.example/1","/relative"]}})",
       R"(invalid value: string "/relative", expected relative URL without a base)"},
      {R"({"data":{"url":[]},"data":{"url":[]}})", "duplicate field `data`"},
      {R"({"data":{"url":[],"url":[]}})", "duplicate field `url`"},
      {R"({"data":{"url":[]}} {"data":{"url":[]}})", "trailing characters"},
      {R"([])", "invalid length 0, expected struct Response with 1 element"},
      {R"([{"url":[]},1])", "trailing characters"},
      {R"(null)", "invalid type: null, expected struct Response"},
      {R"("x")", R"(invalid type: string "x", expected struct Response)"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(read_response(c.body)), c.message) << c.body;
}

}  // namespace
}  // namespace service_records::link
