#include "base/base64.hpp"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

// RFC 4648 section 10 vectors, and bytes that land on the two characters the alphabets differ in.
TEST(Base64, EncodesKnownVectorsInBothAlphabets) {
  struct Case {
    std::string bytes, standard, url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
      {std::string("\x00\xff", 2), "AP8=", "AP8"},
      {std::string(48, '\xff'), std::string(64, '/'), std::string(64, '_')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard) << c.standard;
    EXPECT_EQ(base64url_encode(c.bytes), c.url) << c.url;
  }
}

}  // namespace
}  // namespace base
