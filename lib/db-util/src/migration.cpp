/*
 * Brings a database up to a list of SQL migrations and records each one in a bookkeeping table.
 * Pushing to the list fixes a migration's version and checksum; run_migrations() then compares the
 * recorded rows with the list, refuses on a mismatch, and hands the entries not yet recorded to
 * apply() in list order. Each entry has its own transaction, so a failed run keeps what earlier
 * entries committed and the next run resumes after them. SQLite exceptions are caught here and
 * returned as MigrateError values.
 */
#include "db_util/migration.hpp"

#include <chrono>
#include <map>
#include <optional>

#include <fmt/format.h>

// The low-level SHA-384 functions keep no per-thread state; EVP (and the one-shot SHA384(), which
// goes through it) leaves thread-local allocations on runtime threads that outlive OpenSSL's
// cleanup at exit.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <openssl/sha.h>

#include "base/overloaded.hpp"
#include "sqlite_error.hpp"

namespace db_util {

Checksum sha384(std::string_view bytes) {
  Checksum out{};
  // SHA-384 is a truncated SHA-512 with other starting values, so it shares that context type; the
  // final call writes 48 bytes into the result.
  SHA512_CTX ctx;
  SHA384_Init(&ctx);
  SHA384_Update(&ctx, bytes.data(), bytes.size());
  SHA384_Final(out.data(), &ctx);
  return out;
}

void MigrationList::push(std::string sql, std::string description) {
  // Hashed before the text is moved into the entry below.
  auto checksum = sha384(sql);
  // Versions come from the position: the first push gets 1, the third gets 3. Append new
  // migrations at the end only, since inserting or reordering renumbers later entries, whose
  // checksums then no longer match the recorded ones.
  entries_.push_back(Migration{static_cast<std::int64_t>(entries_.size()) + 1, std::move(description),
                               std::move(sql), checksum});
}

std::string MigrateError::to_string() const {
  return std::visit(
      base::Overloaded{
          [](const PartiallyApplied& e) {
            return fmt::format("migration {} is partially applied", e.version);
          },
          [](const Missing& e) {
            return fmt::format("migration {} was previously applied but is missing from the list", e.version);
          },
          [](const Modified& e) {
            return fmt::format("migration {} was previously applied but has been modified", e.version);
          },
          [](const FailedToExecute& e) {
            return fmt::format("migration {} failed to execute: {}", e.version, e.source.to_string());
          },
          [](const Database& e) { return fmt::format("while running migrations: {}", e.source.to_string()); },
      },
      value());
}

std::string MigrateError::debug() const {
  return std::visit(
      base::Overloaded{
          [](const PartiallyApplied& e) { return fmt::format("PartiallyApplied({})", e.version); },
          [](const Missing& e) { return fmt::format("Missing({})", e.version); },
          [](const Modified& e) { return fmt::format("Modified({})", e.version); },
          [](const FailedToExecute& e) {
            return fmt::format("FailedToExecute({}, {})", e.version, e.source.debug());
          },
          [](const Database& e) { return fmt::format("Database({})", e.source.debug()); },
      },
      value());
}

namespace {

using Applied = std::map<std::int64_t, std::vector<unsigned char>>;

void create_table(SQLite::Database& db) {
  db.exec(fmt::format(R"(CREATE TABLE IF NOT EXISTS {} (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
))",
                      kMigrationTable));
}

std::optional<std::int64_t> lowest_unsuccessful(SQLite::Database& db) {
  SQLite::Statement q(db, fmt::format("SELECT version FROM {} WHERE success = false "
                                      "ORDER BY version LIMIT 1",
                                      kMigrationTable));
  // A single step is enough: the query is sorted and limited to one row, and no row means nothing
  // is marked unsuccessful.
  if (q.executeStep()) return q.getColumn(0).getInt64();
  return std::nullopt;
}

Applied applied_migrations(SQLite::Database& db) {
  SQLite::Statement q(db, fmt::format("SELECT version, checksum FROM {} ORDER BY version", kMigrationTable));
  Applied out;
  while (q.executeStep()) {
    auto blob = q.getColumn(1);
    auto* bytes = static_cast<const unsigned char*>(blob.getBlob());
    // The bytes are copied because SQLite's blob pointer is valid only until the next step. An
    // empty blob gives a null pointer with length 0, hence an empty vector, which later counts as
    // a differing checksum.
    out.emplace(q.getColumn(0).getInt64(), std::vector<unsigned char>(bytes, bytes + blob.getBytes()));
  }
  return out;
}

// The migration's SQL and its bookkeeping row commit together or not at all.
std::expected<void, MigrateError> apply(SQLite::Database& db, const Migration& m) {
  std::chrono::steady_clock::time_point started;
  try {
    // Rolls back in its destructor unless commit() was reached, so each early return or exception
    // below undoes the migration's SQL too. The SQL therefore must not begin or commit a
    // transaction itself.
    SQLite::Transaction tx(db);
    started = std::chrono::steady_clock::now();
    // The inner try separates a failure of the migration's own SQL, reported with its version,
    // from one of the bookkeeping or the commit, reported as a plain database error.
    try {
      db.exec(m.sql);
    } catch (const SQLite::Exception& e) {
      return std::unexpected(MigrateError::failed_to_execute(m.version, from_sqlite(e)));
    }
    // The time is not known until the commit is over, so -1 holds its place.
    SQLite::Statement insert(db, fmt::format("INSERT INTO {} (version, description, success, checksum, "
                                             "execution_time) VALUES (?, ?, true, ?, -1)",
                                             kMigrationTable));
    insert.bind(1, m.version);
    insert.bind(2, m.description);
    insert.bind(3, m.checksum.data(), static_cast<int>(m.checksum.size()));
    insert.exec();
    tx.commit();
  } catch (const SQLite::Exception& e) {
    return std::unexpected(MigrateError::database(from_sqlite(e)));
  }
  // Covers the migration's SQL, the insert and the commit, but not the start of the transaction;
  // stored in nanoseconds.
  auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
          .count();
  // Runs outside the transaction. If it fails, the migration stays applied with execution_time -1
  // and the error ends this run; the next run finds the row and skips the entry.
  try {
    SQLite::Statement update(
        db, fmt::format("UPDATE {} SET execution_time = ? WHERE version = ?", kMigrationTable));
    update.bind(1, static_cast<std::int64_t>(elapsed));
    update.bind(2, m.version);
    update.exec();
  } catch (const SQLite::Exception& e) {
    return std::unexpected(MigrateError::database(from_sqlite(e)));
  }
  return {};
}

}  // namespace

std::expected<void, MigrateError> run_migrations(SQLite::Database& db, const MigrationList& list) {
  Applied applied;
  try {
    create_table(db);
    // Checked before anything else is compared or applied: a row marked unsuccessful blocks the
    // whole run.
    if (auto v = lowest_unsuccessful(db)) return std::unexpected(MigrateError::partially_applied(*v));
    applied = applied_migrations(db);
  } catch (const SQLite::Exception& e) {
    return std::unexpected(MigrateError::database(from_sqlite(e)));
  }

  const auto& entries = list.entries();
  for (const auto& [version, checksum] : applied) {
    // List versions run from 1 to the list's size without gaps. With three entries, a recorded
    // version 4 or 0 is unknown, and the run stops before any migration is applied.
    bool known = version >= 1 && version <= static_cast<std::int64_t>(entries.size());
    if (!known) return std::unexpected(MigrateError::missing(version));
  }

  for (const auto& m : entries) {
    if (auto it = applied.find(m.version); it != applied.end()) {
      // The four-iterator form compares lengths as well, so a stored checksum of another size is a
      // mismatch and is never read past its end.
      bool same = std::equal(it->second.begin(), it->second.end(), m.checksum.begin(), m.checksum.end());
      if (!same) return std::unexpected(MigrateError::modified(m.version));
      continue;
    }
    if (auto r = apply(db, m); !r) return r;
  }
  return {};
}

}  // namespace db_util
