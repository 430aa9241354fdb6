#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "base/variant_error.hpp"
#include "db_util/error.hpp"

namespace SQLite {
class Database;
}

namespace db_util {

// The name of the bookkeeping table that run_migrations keeps in every database it migrates.
inline constexpr const char* kMigrationTable = "_migrations";

using Checksum = std::array<unsigned char, 48>;  // SHA-384

struct Migration {
  std::int64_t version;  // 1-based position in the list
  std::string description;
  std::string sql;    // run as written, several statements allowed
  Checksum checksum;  // SHA-384 of the UTF-8 bytes of sql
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

[[nodiscard]] Checksum sha384(std::string_view bytes);

namespace migrate_errors {

// A bookkeeping row has success false; `version` is the lowest such.
struct PartiallyApplied {
  std::int64_t version = 0;
  friend bool operator==(const PartiallyApplied&, const PartiallyApplied&) = default;
};
// An applied version is not in the list; nothing was applied.
struct Missing {
  std::int64_t version = 0;
  friend bool operator==(const Missing&, const Missing&) = default;
};
// An applied version's checksum differs from the list's.
struct Modified {
  std::int64_t version = 0;
  friend bool operator==(const Modified&, const Modified&) = default;
};
// The migration's SQL failed and was rolled back.
struct FailedToExecute {
  std::int64_t version = 0;
  Error source;
  friend bool operator==(const FailedToExecute&, const FailedToExecute&) = default;
};
// Reading or writing the bookkeeping table failed.
struct Database {
  Error source;
  friend bool operator==(const Database&, const Database&) = default;
};

}  // namespace migrate_errors

// Why run_migrations stopped.
class MigrateError : public base::VariantError<migrate_errors::PartiallyApplied, migrate_errors::Missing,
                                               migrate_errors::Modified, migrate_errors::FailedToExecute,
                                               migrate_errors::Database> {
 public:
  using VariantError::VariantError;
  using PartiallyApplied = migrate_errors::PartiallyApplied;
  using Missing = migrate_errors::Missing;
  using Modified = migrate_errors::Modified;
  using FailedToExecute = migrate_errors::FailedToExecute;
  using Database = migrate_errors::Database;

  static MigrateError partially_applied(std::int64_t version) { return PartiallyApplied{version}; }
  static MigrateError missing(std::int64_t version) { return Missing{version}; }
  static MigrateError modified(std::int64_t version) { return Modified{version}; }
  static MigrateError failed_to_execute(std::int64_t version, Error source) {
    return FailedToExecute{version, std::move(source)};
  }
  static MigrateError database(Error source) { return Database{std::move(source)}; }

  // "migration {} is partially applied", "migration {} was previously applied but is missing from
  // the list", "migration {} was previously applied but has been modified", "migration {} failed to
  // execute: {}", "while running migrations: {}".
  std::string to_string() const;
  // PartiallyApplied(1), Missing(1), Modified(1), FailedToExecute(1, <source>), Database(<source>).
  std::string debug() const;
};

// Applies the entries of `list` that the database has not applied yet, in order, each in its own
// transaction together with its bookkeeping row (table kMigrationTable: version, description,
// installed_on, success, checksum, execution_time in nanoseconds). Blocking: call it on a
// connection inside Connection::run, never on an async thread.
[[nodiscard]] std::expected<void, MigrateError> run_migrations(SQLite::Database& db,
                                                               const MigrationList& list);

}  // namespace db_util
