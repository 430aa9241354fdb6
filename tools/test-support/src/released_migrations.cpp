/*
 * Compares a migration list with the recorded released one, position by position, so that an
 * edited, reordered, added or dropped migration fails the test.
 */
#include "test_support/released_migrations.hpp"

#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace test_support {

void expect_released_migrations(const db_util::MigrationList& list,
                                std::span<const ReleasedMigration> released) {
  // ASSERT leaves the function on a mismatch, which keeps the indexing below in range.
  ASSERT_EQ(list.entries().size(), released.size());
  for (std::size_t i = 0; i < released.size(); ++i) {
    const auto& m = list.entries()[i];
    SCOPED_TRACE(m.description);
    // Versions must run from 1 without gaps.
    EXPECT_EQ(m.version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(m.description, released[i].description);
    EXPECT_EQ(m.sql.size(), released[i].length);
    std::string sha384;
    for (unsigned char byte : m.checksum) sha384 += fmt::format("{:02x}", byte);
    EXPECT_EQ(sha384, released[i].sha384);
  }
}

}  // namespace test_support
