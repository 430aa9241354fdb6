/*
 * Reads typed values from a statement's current row by column name. A name is first resolved to an
 * index, through the cached names if given, else by asking the statement; read_optional() then
 * checks the stored type and reads the value. The required getters build on the optional ones and
 * turn NULL into an error.
 */
#include "db_util/row.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "base/try.hpp"

namespace db_util {

std::string_view sql_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    // Covers SQLITE_NULL and any code not listed above.
    default: return "NULL";
  }
}

Error type_mismatch(std::string_view column, std::string_view expected, int found_type) {
  // Reading text through i64() gives "mismatched types; expected INTEGER, found TEXT".
  return Error::column_decode(std::string(column), fmt::format("mismatched types; expected {}, found {}",
                                                               expected, sql_type_name(found_type)));
}

ColumnNames::ColumnNames(SQLite::Statement& statement) {
  const int count = statement.getColumnCount();
  names_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) names_.emplace_back(statement.getColumnName(i));
}

std::optional<int> ColumnNames::find(std::string_view column) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // The match is exact, including case, and the first of duplicate names wins: for columns a, b,
    // a, the name "a" gives 0.
    if (names_[i] == column) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::expected<int, Error> Row::index(std::string_view column) const {
  if (names_) {
    if (auto found = names_->find(column)) return *found;
    return std::unexpected(Error::column_not_found(std::string(column)));
  }
  // Without cached names the search is repeated for each value read, with the same first-match
  // rule.
  int count = statement_.getColumnCount();
  for (int i = 0; i < count; ++i) {
    if (column == statement_.getColumnName(i)) return i;
  }
  return std::unexpected(Error::column_not_found(std::string(column)));
}

namespace {

template <class T, class Read>
std::expected<std::optional<T>, Error> read_optional(SQLite::Statement& st, int index,
                                                     std::string_view column, int want, Read read) {
  auto c = st.getColumn(index);
  // The type is taken before the value is read, because SQLite leaves it undefined after a
  // conversion.
  int type = c.getType();
  if (type == SQLITE_NULL) return std::optional<T>{};
  // No conversion is attempted: a REAL 1.0 is refused where INTEGER is wanted.
  if (type != want) return std::unexpected(type_mismatch(column, sql_type_name(want), type));
  return std::optional<T>{read(c)};
}

}  // namespace

std::expected<std::optional<std::int64_t>, Error> Row::optional_i64(std::string_view column) const {
  AGENT_ASSIGN_OR_RETURN(auto i, index(column));
  return read_optional<std::int64_t>(statement_, i, column, SQLITE_INTEGER,
                                     [](const SQLite::Column& c) { return c.getInt64(); });
}

std::expected<std::optional<std::string>, Error> Row::optional_text(std::string_view column) const {
  AGENT_ASSIGN_OR_RETURN(auto i, index(column));
  return read_optional<std::string>(statement_, i, column, SQLITE_TEXT,
                                    [](const SQLite::Column& c) { return c.getString(); });
}

std::expected<std::int64_t, Error> Row::i64(std::string_view column) const {
  AGENT_ASSIGN_OR_RETURN(auto v, optional_i64(column));
  // An empty optional here means the column exists but holds NULL; a missing column or wrong type
  // has already returned above.
  if (!v) return std::unexpected(type_mismatch(column, "INTEGER", SQLITE_NULL));
  return *v;
}

std::expected<std::string, Error> Row::text(std::string_view column) const {
  AGENT_ASSIGN_OR_RETURN(auto v, optional_text(column));
  if (!v) return std::unexpected(type_mismatch(column, "TEXT", SQLITE_NULL));
  // The explicit move is needed to avoid a copy, since the string inside the optional is not moved
  // implicitly on return.
  return std::move(*v);
}

}  // namespace db_util
