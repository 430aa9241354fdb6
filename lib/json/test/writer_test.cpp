/*
 * Checks the exact text the JSON writer produces for numbers, strings, nested structures and
 * parsed values. Expected results are literal strings, so a change in formatting fails here even
 * when the JSON would mean the same. Only the round trip test compares numbers instead of text.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace {

// Plain digits are used from 0.00001 up to just below 1e16 and an exponent outside that range, so
// 1e15 is written in full but 1e16 is not. Whole numbers in plain form keep ".0", minus zero keeps
// its sign, and values JSON has no number for become null.
TEST(Writer, F64Forms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {90.0, "90.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-2.75, "-2.75"},
      {123456789.125, "123456789.125"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {1234567890123456.8, "1234567890123456.8"},
      {1e16, "1e16"},
      {1.2345e16, "1.2345e16"},
      {1e21, "1e21"},
      {12345678901234567890.0, "1.2345678901234567e19"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.00001, "0.00001"},
      {0.0001234, "0.0001234"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1.5e-8, "1.5e-8"},
      {-1.25e-10, "-1.25e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_f64(c.value), c.text) << c.text;
}

TEST(Writer, F64RoundTrips) {
  // Every written form reads back as the same double.
  const double values[] = {0.1 + 0.2, 1.0 / 3, 2.0 / 3 * 1e-5, 6.02214076e23, 1e-5, 9.999999999999999e15,
                           1e16 - 2,  4.35e-6, 123e-20};
  for (double v : values) {
    auto back = json::from_str<double>(json::format_f64(v));
    // Has to end the test on failure, because back is dereferenced next.
    ASSERT_TRUE(back) << json::format_f64(v);
    EXPECT_EQ(*back, v) << json::format_f64(v);
  }
}

TEST(Writer, StringEscapes) {
  std::string out;
  constexpr char kText[] = "a\"b\\c/\n\r\t\b\f\x01\x1f\x7f \xc3\xa9";
  json::append_quoted(out, std::string_view(kText, sizeof kText));  // the final NUL included
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\n\\r\\t\\b\\f\\u0001\\u001f\x7f \xc3\xa9\\u0000\"");
}

TEST(Writer, CompactStructure) {
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.i64(-5);
  w.key("n");
  w.u64(18446744073709551615ULL);
  w.key("list");
  w.begin_array();
  w.begin_array();
  w.end_array();
  w.begin_object();
  w.end_object();
  w.string("x");
  w.null();
  w.boolean(false);
  // Raw text goes in as it is but still gets its comma.
  w.raw(R"({"r":1})");
  w.end_array();
  w.key("f");
  w.f64(2.0);
  w.end_object();
  EXPECT_EQ(w.str(), R"({"id":-5,"n":18446744073709551615,"list":[[],{},"x",null,false,{"r":1}],"f":2.0})");
}

TEST(Writer, ValueKeysInByteOrder) {
  auto v = json::parse(R"({"b":1,"a":{"\u00e9":true,"z":[1.0,-2,"\n"]},"B":null})");
  ASSERT_TRUE(v);
  // Byte values decide: B (0x42) comes before a (0x61), and z (0x7a) before the two-byte letter
  // starting with 0xc3.
  EXPECT_EQ(json::to_string(*v), "{\"B\":null,\"a\":{\"z\":[1.0,-2,\"\\n\"],\"\xc3\xa9\":true},\"b\":1}");
}

}  // namespace
