#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db_util/error.hpp"

namespace SQLite {
class Database;
}

namespace db_util {

// The name of the bookkeeping table that run_migrations keeps in every database it migrates.
inline constexpr const char* kMigrationTable = "_migrations";

using Checksum = std::array<unsigned char, 48>;  // SHA-384

struct Migration {
  std::int64_t version;     // 1-based position in the list
  std::string description;
  std::string sql;          // run as written, several statements allowed
  Checksum checksum;        // SHA-384 of the UTF-8 bytes of sql
};

// A database's migrations in the order they are applied. The SQL texts are fixed once released:
// the runner stores each text's checksum and refuses a database whose applied text changed.
class MigrationList {
 public:
  // Appends a migration whose version is the list's length plus one.
  void push(std::string sql, std::string description);

  const std::vector<Migration>& entries() const { return entries_; }

 private:
  std::vector<Migration> entries_;
};

Checksum sha384(std::string_view bytes);

// Why run_migrations stopped.
class MigrateError {
 public:
  enum class Kind {
    PartiallyApplied,  // a bookkeeping row has success false (version: the lowest such)
    Missing,           // an applied version is not in the list; nothing was applied
    Modified,          // an applied version's checksum differs from the list's
    FailedToExecute,   // the migration's SQL failed and was rolled back (source: the error)
    Database,          // reading or writing the bookkeeping table failed (source: the error)
  };

  static MigrateError partially_applied(std::int64_t version);
  static MigrateError missing(std::int64_t version);
  static MigrateError modified(std::int64_t version);
  static MigrateError failed_to_execute(std::int64_t version, Error source);
  static MigrateError database(Error source);

  Kind kind() const { return kind_; }
  std::int64_t version() const { return version_; }
  // The underlying error for FailedToExecute and Database.
  const std::optional<Error>& source() const { return source_; }

  std::string to_string() const;
  std::string debug() const;

 private:
  MigrateError(Kind kind, std::int64_t version, std::optional<Error> source)
      : kind_(kind), version_(version), source_(std::move(source)) {}

  Kind kind_;
  std::int64_t version_;
  std::optional<Error> source_;
};

// Applies the entries of `list` that the database has not applied yet, in order, each in its own
// transaction together with its bookkeeping row (table kMigrationTable: version, description,
// installed_on, success, checksum, execution_time in nanoseconds). Blocking: call it on a
// connection inside Connection::run, never on an async thread.
std::expected<void, MigrateError> run_migrations(SQLite::Database& db, const MigrationList& list);

}  // namespace db_util

template <>
struct fmt::formatter<db_util::MigrateError> : fmt::formatter<std::string_view> {
  auto format(const db_util::MigrateError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
