/*
 * Opens a database file or an in-memory database as a connection pool and runs its migrations on
 * one connection. The path is checked and made absolute first, then the pool is connected, then a
 * connection is borrowed for the migrations. Path, connect and acquire failures are returned to
 * the caller, while a migration failure is only logged and the pool is still handed out.
 */
#include "db_util/open.hpp"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/private_dirs.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace db_util {

std::expected<ConnectOptions, Error> prepare_database_path(const std::filesystem::path& path) {
  // Matched before any filesystem work, so no directory is made for an in-memory database.
  if (path == std::filesystem::path(":memory:")) return ConnectOptions::memory();
  // True for an empty path and for one ending in a slash, such as "data/".
  if (!path.has_filename()) {
    return std::unexpected(Error::io(fmt::format("{} has no parent directory to create", path.string())));
  }
  auto parent = path.parent_path();
  // A bare name such as "app.db" has an empty parent and needs no directory.
  if (!parent.empty()) {
    if (const auto ec = base::create_private_directories(parent)) {
      return std::unexpected(
          Error::io(fmt::format("cannot create directory {}: {}", parent.string(), ec.message())));
    }
  }
  if (!base::is_valid_utf8(path.native())) {
    return std::unexpected(Error::configuration("the database path is not valid UTF-8"));
  }
  std::error_code ec;
  // The pool opens further connections later; an absolute path keeps them on the same file if the
  // working directory changes.
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) {
    return std::unexpected(Error::io(fmt::format("cannot resolve {}: {}", path.string(), ec.message())));
  }
  return ConnectOptions::file(std::move(absolute));
}

boost::asio::awaitable<std::expected<Pool, Error>> open_database(const std::filesystem::path& path,
                                                                 PoolOptions options,
                                                                 MigrationList migrations,
                                                                 std::string_view log_target) {
  // An owned copy, so that logging after a suspension does not depend on the caller's view.
  std::string target(log_target);
  auto connect = prepare_database_path(path);
  if (!connect) co_return std::unexpected(std::move(connect.error()));

  auto pool = co_await Pool::connect(std::move(*connect), options);
  if (!pool) {
    AGENT_LOG_ERROR(target, "", logging::debug_field("e", pool.error()));
    co_return std::unexpected(std::move(pool.error()));
  }
  auto conn = co_await pool->acquire();
  if (!conn) {
    AGENT_LOG_ERROR(target, "", logging::debug_field("e", conn.error()));
    co_return std::unexpected(std::move(conn.error()));
  }
  // Named first: GCC 12 destroys a temporary lambda inside a co_await expression twice.
  auto migrate = [migrations = std::move(migrations)](SQLite::Database& db) {
    return run_migrations(db, migrations);
  };
  auto ran = co_await conn->run(std::move(migrate));
  // Two levels of failure: the outer one is from running the job on the connection, the inner one
  // from run_migrations() itself.
  if (!ran) {
    AGENT_LOG_ERROR(target, "", logging::debug_field("e", ran.error()));
  } else if (!*ran) {
    AGENT_LOG_ERROR(target, "", logging::debug_field("e", ran->error()));
  }
  co_return std::move(*pool);
}

}  // namespace db_util
