#pragma once

// The check that a database's migration list is still the released one: every stored database
// keeps each applied text's checksum and refuses to open once a text has changed.

#include <cstddef>
#include <span>

#include "db_util/migration.hpp"

namespace test_support {

struct ReleasedMigration {
  const char* description;
  std::size_t length;  // of the SQL text, in bytes
  const char* sha384;  // of the SQL text, lower-case hex
};

// Expects `list` to hold exactly `released`, in order, with versions 1, 2, ...
void expect_released_migrations(const db_util::MigrationList& list,
                                std::span<const ReleasedMigration> released);

}  // namespace test_support
