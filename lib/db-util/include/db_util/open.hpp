#pragma once

// The opening procedure that every database of the program shares:
//   1. unless the path is ":memory:", the directory that holds the file is created;
//   2. the path must be UTF-8 text;
//   3. the pool connects (its first connection creates the file, mode 0600);
//   4. one connection is taken and the migration list is applied on it.
// A failed migration run is logged and does not stop the opening: the pool is returned with the
// database as the run left it, and later statements meet whatever it lacks.

#include <expected>
#include <filesystem>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "db_util/error.hpp"
#include "db_util/migration.hpp"
#include "db_util/pool.hpp"

namespace db_util {

// Steps 1 and 2: ":memory:" (compared component by component) selects the shared in-memory
// database; any other path is made absolute and kept exactly as given.
[[nodiscard]] std::expected<ConnectOptions, Error> prepare_database_path(const std::filesystem::path& path);

// All four steps. Failures of connecting and of taking the connection are logged at error level
// under `log_target` with the field `e` (the error's debug form) and returned; a failure of
// step 1 or 2 is returned without a log event; a failed migration run is logged the same way
// (field `e`: the MigrateError's debug form) and the pool is still returned.
boost::asio::awaitable<std::expected<Pool, Error>> open_database(const std::filesystem::path& path,
                                                                 PoolOptions options,
                                                                 MigrationList migrations,
                                                                 std::string_view log_target);

}  // namespace db_util
