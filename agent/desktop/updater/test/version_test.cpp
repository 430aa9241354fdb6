/*
 * Checks which texts parse_version accepts and how parsed versions rank, comparing neighbours in
 * one ascending list.
 */
#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(Version, ParsesOnlyFullSemanticVersions) {
  for (const auto* good : {"1.0.35", "0.0.0", "1.0.36-force", "1.0.36+force", "1.2.3-rc.1+b.7"}) {
    EXPECT_TRUE(parse_version(good).has_value()) << good;
  }
  // Leading zeros, empty parts and trailing characters are refused, and so is a number of 20
  // nines, which exceeds 64 bits.
  for (const auto* bad : {"", "1.0", "1", "latest", "01.0.0", "1.0.0-", "1.0.0+", "1.0.0-01", "1.0.0 ",
                          "v1.0.0", "1.0.0-a..b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
}

TEST(Version, Precedence) {
  // Numeric parts compare as numbers, so beta.2 precedes beta.11. Build metadata counts in this
  // order, although is_newer ignores it.
  const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.0+a",      "1.0.34",        "1.0.35",           "1.0.100",
                             "1.1.0",        "2.0.0"};
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_LT(parse_version(ascending[i - 1]).value(), parse_version(ascending[i]).value())
        << ascending[i - 1] << " < " << ascending[i];
  }
  EXPECT_EQ(parse_version("1.0.35").value(), parse_version("1.0.35").value());
}

}  // namespace
}  // namespace updater
