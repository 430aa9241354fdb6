/*
 * Generates 1000 ids, matches each against the version 4 layout, and relies on the set dropping
 * repeats to reveal duplicates.
 */
#include "runtime/uuid.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

TEST(Uuid, VersionFourLowercaseAndDistinct) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto id = runtime::uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}
