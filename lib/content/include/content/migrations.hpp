#pragma once

#include "db_util/migration.hpp"

namespace content {

// The migrations of content.db, in order. Their texts are fixed once released: the runner
// keeps a checksum of each in the database.
db_util::MigrationList content_migrations();

}  // namespace content
