#include "url/base64.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace url {
namespace {

// RFC 4648 section 10 vectors, unpadded, plus bytes that land on "-" and "_".
TEST(Base64Url, EncodesAndDecodesKnownVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "-_-_"},
      {std::string("\x00\x00", 2), "AAA"},
      {"{\"seekable\":true}", "eyJzZWVrYWJsZSI6dHJ1ZX0"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64url_encode(plain), encoded) << encoded;
    const auto decoded = base64url_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded << ": " << decoded.error().to_string();
    EXPECT_EQ(*decoded, plain) << encoded;
  }
}

TEST(Base64Url, EncodesByteSpansAndEveryLengthRoundTrips) {
  std::vector<std::byte> bytes;
  for (int n = 0; n < 70; ++n) {
    const std::string text = base64url_encode(bytes);
    const std::size_t rest = bytes.size() % 3;
    EXPECT_EQ(text.size(), 4 * (bytes.size() / 3) + (rest == 0 ? 0 : rest + 1));
    const auto back = base64url_decode(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_TRUE(std::equal(back->begin(), back->end(), bytes.begin(), bytes.end(), [](char c, std::byte b) {
      return static_cast<std::byte>(c) == b;
    })) << text;
    bytes.push_back(static_cast<std::byte>(n * 37 + 250));
  }
}

TEST(Base64Url, RejectsNonStrictInputWithItsError) {
  struct Case {
    std::string_view input;
    Base64Error expected;
    std::string_view text;
    std::string_view debug;
  } cases[] = {
      {"Zm9vY+Fy", Base64Error::invalid_byte(5, 43), "Invalid symbol 43, offset 5.", "InvalidByte(5, 43)"},
      {"Zm9v/mFy", Base64Error::invalid_byte(4, 47), "Invalid symbol 47, offset 4.", "InvalidByte(4, 47)"},
      {"Zm9v YmFy", Base64Error::invalid_byte(4, 32), "Invalid symbol 32, offset 4.", "InvalidByte(4, 32)"},
      {"Zm9vYmFy\n", Base64Error::invalid_byte(8, 10), "Invalid symbol 10, offset 8.", "InvalidByte(8, 10)"},
      {"Zg=a", Base64Error::invalid_byte(2, 61), "Invalid symbol 61, offset 2.", "InvalidByte(2, 61)"},
      {"Z\xc3\xa9", Base64Error::invalid_byte(1, 195), "Invalid symbol 195, offset 1.",
       "InvalidByte(1, 195)"},
      {"Zg==", Base64Error::invalid_padding(), "Invalid padding", "InvalidPadding"},
      {"Zm8=", Base64Error::invalid_padding(), "Invalid padding", "InvalidPadding"},
      {"Zm9v=", Base64Error::invalid_padding(), "Invalid padding", "InvalidPadding"},
      {"=", Base64Error::invalid_padding(), "Invalid padding", "InvalidPadding"},
      {"Z", Base64Error::invalid_length(), "Invalid input length.", "InvalidLength"},
      {"Zm9vY", Base64Error::invalid_length(), "Invalid input length.", "InvalidLength"},
      {"ZmB", Base64Error::invalid_last_symbol(2, 66), "Invalid last symbol 66, offset 2.",
       "InvalidLastSymbol(2, 66)"},
      {"Zh", Base64Error::invalid_last_symbol(1, 104), "Invalid last symbol 104, offset 1.",
       "InvalidLastSymbol(1, 104)"},
      {"Zm9vYh", Base64Error::invalid_last_symbol(5, 104), "Invalid last symbol 104, offset 5.",
       "InvalidLastSymbol(5, 104)"},
  };
  for (const Case& c : cases) {
    const auto result = base64url_decode(c.input);
    ASSERT_FALSE(result.has_value()) << c.input;
    EXPECT_EQ(result.error(), c.expected) << c.input;
    EXPECT_EQ(result.error().to_string(), c.text) << c.input;
    EXPECT_EQ(fmt::format("{}", result.error()), c.text) << c.input;
    EXPECT_EQ(result.error().debug(), c.debug) << c.input;
  }
}

}  // namespace
}  // namespace url
