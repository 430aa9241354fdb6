/*
 * Pins down which texts the JSON reader accepts and the exact message, line and column for those
 * it rejects. Most cases are table rows run through json::parse, with parse_error turning success
 * and failure alike into one comparable string. Other tests drive a json::Reader by hand, stepping
 * into an object with begin_object and next_key before calling skip_value, or calling read_raw at
 * the start, because those paths do not build a Value. The last test goes through json::from_str
 * to tell malformed text from well-formed text of the wrong shape.
 */
#include <string>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace {

// Gives one string for either outcome. The "ok: " prefix keeps a value written back from passing
// for an error text, and writing it back checks what was read as well.
std::string parse_error(std::string_view text) {
  auto v = json::parse(text);
  if (v) return "ok: " + json::to_string(*v);
  return v.error().to_string();
}

// The input is a std::string rather than a literal so that rows can be put together, such as a 1
// followed by 400 zeros.
struct SyntaxCase {
  std::string input;
  std::string expected;  // error text with position, or "ok: " and the value written back
};

TEST(Reader, SyntaxTable) {
  // Some rows sit right at a limit. 1.7976931348623158e308 still rounds to the largest double,
  // while the same number ending in 159 is out of range. Numbers too small for a double are
  // accepted and become zero with their sign kept, so -1e-400 gives -0.0. The escape pair D83D
  // DE00 joins into one four-byte character, but either half alone is an error. In the final row
  // the later "a" wins, and the keys come back sorted.
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {" \t\r\n 1 \t\r\n ", "ok: 1"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"trux", "expected ident at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {std::string("\"a\x01\""),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\uZZZZ\"", "invalid escape at line 1 column 7"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD83D\\uDE00 \\u00e9\\u0000\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
       "ok: \"\xF0\x9F\x98\x80 \xC3\xA9\\u0000/\\b\\f\\n\\r\\t\\\"\\\\\""},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},  // encoded surrogate
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},      // overlong
      {"{\"\xff\":1}", "invalid unicode code point at line 1 column 4"},
      {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "ok: \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ea", "invalid number at line 1 column 3"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1" + std::string(400, '0') + "]", "number out of range at line 1 column 402"},
      {"1e-400", "ok: 0.0"},
      {"4e-324", "ok: 5e-324"},
      {"1.7976931348623158e308", "ok: 1.7976931348623157e308"},
      {"1.7976931348623159e308", "number out of range at line 1 column 22"},
      {"-1e-400", "ok: -0.0"},
      {"0.000" + std::string(400, '0') + "1", "ok: 0.0"},
      {"\f1", "expected value at line 1 column 1"},
      {"\xc2\xa0"
       "1",
       "expected value at line 1 column 1"},
      {"1\f", "trailing characters at line 1 column 2"},
      {"1\v", "trailing characters at line 1 column 2"},
      {"\n\n  x", "expected value at line 3 column 3"},
      {"[1,\n2,\nx]", "expected value at line 3 column 1"},
      {"{\"a\":1}\n}", "trailing characters at line 2 column 1"},
      {"{\"b\":1,\"a\":[true,false,null],\"a\":2}", "ok: {\"a\":2,\"b\":1}"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the input is
  // printed to show which row failed.
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.input), c.expected) << c.input;
}

// The stored type follows from form and range. Integers without a sign are unsigned up to
// 18446744073709551615, negative ones are signed down to -9223372036854775808, and one step past
// either limit gives a double with rounded digits. A fraction or exponent makes a double even for
// a whole number, so 1E2 is written as 100.0. -0 is a double too, since no integer type could keep
// its sign.
TEST(Reader, NumberKinds) {
  struct Case {
    std::string input;
    json::Value::value_t type;
    std::string written;
  };
  const Case cases[] = {
      {"0", json::Value::value_t::number_unsigned, "0"},
      {"18446744073709551615", json::Value::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", json::Value::value_t::number_float, "1.8446744073709552e19"},
      {"-1", json::Value::value_t::number_integer, "-1"},
      {"-9223372036854775808", json::Value::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", json::Value::value_t::number_float, "-9.223372036854776e18"},
      {"-0", json::Value::value_t::number_float, "-0.0"},
      {"1.0", json::Value::value_t::number_float, "1.0"},
      {"1E2", json::Value::value_t::number_float, "100.0"},
      {"2.5e-3", json::Value::value_t::number_float, "0.0025"},
      {"0.1", json::Value::value_t::number_float, "0.1"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.input);
    // Must stop here on failure, as the next lines dereference v. The streamed message is
    // evaluated only when the assertion fails, so v.error() is not called on a good result.
    ASSERT_TRUE(v) << c.input << ": " << v.error().to_string();
    // Checked apart from the text, because 0 would be written the same way from a signed or an
    // unsigned value.
    EXPECT_EQ(v->type(), c.type) << c.input;
    EXPECT_EQ(json::to_string(*v), c.written) << c.input;
  }
}

// Builds arrays inside arrays with nothing at the centre: nested(2) is [[]].
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// 127 levels are accepted, and the bracket that opens level 128 is the one reported, hence column
// 128.
TEST(Reader, DepthLimit) {
  EXPECT_TRUE(json::parse(nested(127)));
  EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
  // The limit holds for values that are only skipped or kept raw as well.
  const std::string ok_text = R"({"x":)" + nested(126) + "}";
  // The object is a level of its own, so 126 arrays inside it reach the limit of 127 and 127
  // arrays pass it. The failing bracket is at column 132: five bytes for the opening brace, key
  // and colon, then the 127th bracket.
  const std::string deep_text = R"({"x":)" + nested(127) + "}";
  const std::string raw_text = nested(128);
  // The reader has to be inside the object and past the key before skip_value can act on the
  // nested arrays.
  json::Reader skip(ok_text);
  ASSERT_TRUE(skip.begin_object("a map"));
  ASSERT_TRUE(skip.next_key());
  EXPECT_TRUE(skip.skip_value());
  json::Reader too_deep(deep_text);
  ASSERT_TRUE(too_deep.begin_object("a map"));
  ASSERT_TRUE(too_deep.next_key());
  auto e = too_deep.skip_value();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().to_string(), "recursion limit exceeded at line 1 column 132");
  json::Reader raw(raw_text);
  EXPECT_FALSE(raw.read_raw());
  // Siblings do not add up.
  EXPECT_TRUE(json::parse("[" + nested(126) + "," + nested(126) + "]"));
}

// Skipped values are still checked for syntax and UTF-8, but some messages differ from those of
// parse: [1,] gives "expected value" here and "trailing comma" there. Only the value of "x" is
// passed over, so the text behind it is not looked at.
TEST(Reader, SkipValueChecksSyntax) {
  const SyntaxCase cases[] = {
      {R"({"x":[1,{"a":"b","c":[null,true,false,-1.5e3]}],"y":2})", "ok"},
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"x":1e400})", "ok"},  // a skipped number is only checked for its form
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {"{\"x\":\"\xff\"}", "invalid unicode code point at line 1 column 8"},
  };
  for (const auto& c : cases) {
    json::Reader r(c.input);
    ASSERT_TRUE(r.begin_object("a map"));
    ASSERT_TRUE(r.next_key());
    auto s = r.skip_value();
    EXPECT_EQ(s ? std::string("ok") : s.error().to_string(), c.expected) << c.input;
  }
}

// Blanks between tokens are dropped, while those inside strings stay and the escaped quote keeps
// its backslash. finish then accepts the trailing blank.
TEST(Reader, RawValueIsCompacted) {
  json::Reader r(" { \"a b\" : [ 1 , \"x \\\" y\" , { } ] } ");
  auto raw = r.read_raw();
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, R"({"a b":[1,"x \" y",{}]})");
  EXPECT_TRUE(r.finish());
}

// The message leaves out the position, which has its own accessors. An Error built from text alone
// has no position to print.
TEST(Reader, ErrorParts) {
  auto v = json::parse("[1,\n  x]");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "expected value");
  EXPECT_EQ(v.error().line(), 2u);
  EXPECT_EQ(v.error().column(), 3u);
  EXPECT_EQ(fmt::format("{}", v.error()), "expected value at line 2 column 3");
  EXPECT_EQ(json::Error("custom").to_string(), "custom");
}

}  // namespace

namespace {

// Eof means the text stopped too early and Syntax that it is malformed, which takes in numbers out
// of range and bad UTF-8. Data is for well-formed JSON of the wrong shape, here a string where a
// list of int is wanted.
TEST(Reader, ErrorCategories) {
  struct Case {
    const char* input;
    json::Error::Category category;
  };
  const Case cases[] = {
      {"[1,", json::Error::Category::Eof},      {"\"ab", json::Error::Category::Eof},
      {"[1 2]", json::Error::Category::Syntax}, {"[1] 2", json::Error::Category::Syntax},
      {"1e999", json::Error::Category::Syntax}, {"\"\xff\"", json::Error::Category::Syntax},
      {"\"x\"", json::Error::Category::Data},
  };
  for (const auto& c : cases) {
    auto v = json::from_str<std::vector<int>>(c.input);
    ASSERT_FALSE(v) << c.input;
    EXPECT_EQ(v.error().category(), c.category) << c.input;
  }
}

}  // namespace
