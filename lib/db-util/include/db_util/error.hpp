#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace db_util {

// A failure of the database layer: opening, the pool, a statement, or reading a row.
// `to_string()` is the display text; `debug()` is the diagnostic form that logs carry.
class Error {
 public:
  enum class Kind {
    Io,             // preparing the database file or its directory
    Configuration,  // settings that cannot be derived from the path
    Database,       // SQLite reported an error (code and message)
    PoolTimedOut,   // no connection became free within the acquire timeout
    PoolClosed,     // the pool was closed
    ColumnNotFound, // a row lacks a column of that name
    ColumnDecode,   // a column holds a value of another type, or one that fails to parse
  };

  static Error io(std::string message);
  static Error configuration(std::string message);
  static Error database(int code, int extended_code, std::string message);
  static Error pool_timed_out();
  static Error pool_closed();
  static Error column_not_found(std::string column);
  static Error column_decode(std::string column, std::string message);

  Kind kind() const { return kind_; }
  // SQLite's primary and extended result codes; 0 unless kind() is Database.
  int code() const { return code_; }
  int extended_code() const { return extended_code_; }
  // The message, or for the column kinds the reason the column failed.
  const std::string& message() const { return message_; }
  // The column name for the column kinds, otherwise empty.
  const std::string& column() const { return column_; }

  std::string to_string() const;
  std::string debug() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  int code_ = 0;
  int extended_code_ = 0;
  std::string message_;
  std::string column_;
};

// A string in double quotes with backslash escapes for quotes, backslashes and control
// characters, as diagnostic forms show texts.
std::string debug_quote(std::string_view text);

}  // namespace db_util

template <>
struct fmt::formatter<db_util::Error> : fmt::formatter<std::string_view> {
  auto format(const db_util::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
