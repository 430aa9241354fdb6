#pragma once

#include <string>
#include <utility>

#include <fmt/core.h>

#include "base/format.hpp"
#include "base/variant_error.hpp"

namespace db_util {

namespace errors {

// Preparing the database file or its directory.
struct Io {
  std::string message;
  friend bool operator==(const Io&, const Io&) = default;
};
// Settings that cannot be derived from the path.
struct Configuration {
  std::string message;
  friend bool operator==(const Configuration&, const Configuration&) = default;
};
// SQLite reported an error: its primary and extended result codes and its message.
struct Database {
  int code = 0;
  int extended_code = 0;
  std::string message;
  friend bool operator==(const Database&, const Database&) = default;
};
// No connection became free within the acquire timeout.
struct PoolTimedOut {
  friend bool operator==(const PoolTimedOut&, const PoolTimedOut&) = default;
};
// The pool was closed.
struct PoolClosed {
  friend bool operator==(const PoolClosed&, const PoolClosed&) = default;
};
// A row lacks a column of that name.
struct ColumnNotFound {
  std::string column;
  friend bool operator==(const ColumnNotFound&, const ColumnNotFound&) = default;
};
// A column holds a value of another type, or one that fails to parse; `message` says why.
struct ColumnDecode {
  std::string column;
  std::string message;
  friend bool operator==(const ColumnDecode&, const ColumnDecode&) = default;
};

}  // namespace errors

// A failure of the database layer: opening, the pool, a statement, or reading a row.
// `to_string()` is the display text; `debug()` is the diagnostic form that logs carry.
class Error
    : public base::VariantError<errors::Io, errors::Configuration, errors::Database, errors::PoolTimedOut,
                                errors::PoolClosed, errors::ColumnNotFound, errors::ColumnDecode> {
 public:
  using VariantError::VariantError;
  using Io = errors::Io;
  using Configuration = errors::Configuration;
  using Database = errors::Database;
  using PoolTimedOut = errors::PoolTimedOut;
  using PoolClosed = errors::PoolClosed;
  using ColumnNotFound = errors::ColumnNotFound;
  using ColumnDecode = errors::ColumnDecode;

  static Error io(std::string message) { return Io{std::move(message)}; }
  static Error configuration(std::string message) { return Configuration{std::move(message)}; }
  static Error database(int code, int extended_code, std::string message) {
    return Database{code, extended_code, std::move(message)};
  }
  static Error pool_timed_out() { return PoolTimedOut{}; }
  static Error pool_closed() { return PoolClosed{}; }
  static Error column_not_found(std::string column) { return ColumnNotFound{std::move(column)}; }
  static Error column_decode(std::string column, std::string message) {
    return ColumnDecode{std::move(column), std::move(message)};
  }

  // "error preparing the database file: {}", "error with configuration: {}", "error returned
  // from database: ({extended code}) {}", "pool timed out while waiting for an open connection",
  // "attempted to acquire a connection on a closed pool", "no column found for name: {}",
  // "error occurred while decoding column \"{}\": {}".
  std::string to_string() const;
  // Io("..."), Configuration("..."), Database(SqliteError { code: 5, message: "..." }),
  // PoolTimedOut, PoolClosed, ColumnNotFound("..."), ColumnDecode { column: "...", source: "..." }.
  std::string debug() const;
};

}  // namespace db_util
