#pragma once

#include "db_util/migration.hpp"

namespace download {

// The two migrations of queue.db, in order. Their texts are fixed once released: the runner
// keeps a checksum of each in the database.
db_util::MigrationList queue_migrations();

}  // namespace download
