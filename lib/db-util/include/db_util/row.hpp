#pragma once

// Reading the current row of a statement by column name, with SQL type checks:
//
//   db_util::Row row(stmt);
//   auto id = row.i64("id");                  // std::expected<std::int64_t, Error>
//   auto path = row.optional_text("path");    // NULL gives std::nullopt
//
// A statement whose rows are many reads its column names once (`db_util::ColumnNames names(stmt);`
// then `db_util::Row row(stmt, names);` for each row).
//
// A missing column gives Error::ColumnNotFound; a value of another SQL type (or NULL where a
// value is required) gives Error::ColumnDecode naming the expected and the found type.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db_util/error.hpp"

namespace SQLite {
class Statement;
}

namespace db_util {

// The names of a statement's result columns, read once for all of its rows.
class ColumnNames {
 public:
  explicit ColumnNames(SQLite::Statement& statement);
  std::optional<int> find(std::string_view column) const;

 private:
  std::vector<std::string> names_;
};

class Row {
 public:
  explicit Row(SQLite::Statement& statement) : statement_(statement) {}
  // Finds its columns in `names`, read from the same statement.
  Row(SQLite::Statement& statement, const ColumnNames& names) : statement_(statement), names_(&names) {}

  [[nodiscard]] std::expected<std::int64_t, Error> i64(std::string_view column) const;
  [[nodiscard]] std::expected<std::optional<std::int64_t>, Error> optional_i64(std::string_view column) const;
  [[nodiscard]] std::expected<std::string, Error> text(std::string_view column) const;
  [[nodiscard]] std::expected<std::optional<std::string>, Error> optional_text(std::string_view column) const;

  // The column's index, or ColumnNotFound.
  [[nodiscard]] std::expected<int, Error> index(std::string_view column) const;

 private:
  SQLite::Statement& statement_;
  const ColumnNames* names_ = nullptr;
};

// "INTEGER", "REAL", "TEXT", "BLOB" or "NULL" for an SQLite fundamental type code.
std::string_view sql_type_name(int type);

// A ColumnDecode error for a value of the wrong SQL type.
Error type_mismatch(std::string_view column, std::string_view expected, int found_type);

}  // namespace db_util
