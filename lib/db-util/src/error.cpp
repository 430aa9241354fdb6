#include "db_util/error.hpp"

#include <fmt/format.h>

namespace db_util {

Error Error::io(std::string message) { return Error(Kind::Io, std::move(message)); }

Error Error::configuration(std::string message) {
  return Error(Kind::Configuration, std::move(message));
}

Error Error::database(int code, int extended_code, std::string message) {
  Error e(Kind::Database, std::move(message));
  e.code_ = code;
  e.extended_code_ = extended_code;
  return e;
}

Error Error::pool_timed_out() { return Error(Kind::PoolTimedOut, {}); }

Error Error::pool_closed() { return Error(Kind::PoolClosed, {}); }

Error Error::column_not_found(std::string column) {
  Error e(Kind::ColumnNotFound, {});
  e.column_ = std::move(column);
  return e;
}

Error Error::column_decode(std::string column, std::string message) {
  Error e(Kind::ColumnDecode, std::move(message));
  e.column_ = std::move(column);
  return e;
}

std::string Error::to_string() const {
  switch (kind_) {
    case Kind::Io:
      return fmt::format("error preparing the database file: {}", message_);
    case Kind::Configuration:
      return fmt::format("error with configuration: {}", message_);
    case Kind::Database:
      return fmt::format("error returned from database: ({}) {}", extended_code_, message_);
    case Kind::PoolTimedOut:
      return "pool timed out while waiting for an open connection";
    case Kind::PoolClosed:
      return "attempted to acquire a connection on a closed pool";
    case Kind::ColumnNotFound:
      return fmt::format("no column found for name: {}", column_);
    case Kind::ColumnDecode:
      return fmt::format("error occurred while decoding column \"{}\": {}", column_, message_);
  }
  return {};
}

std::string Error::debug() const {
  switch (kind_) {
    case Kind::Io:
      return fmt::format("Io({})", debug_quote(message_));
    case Kind::Configuration:
      return fmt::format("Configuration({})", debug_quote(message_));
    case Kind::Database:
      return fmt::format("Database(SqliteError {{ code: {}, message: {} }})", extended_code_,
                         debug_quote(message_));
    case Kind::PoolTimedOut:
      return "PoolTimedOut";
    case Kind::PoolClosed:
      return "PoolClosed";
    case Kind::ColumnNotFound:
      return fmt::format("ColumnNotFound({})", debug_quote(column_));
    case Kind::ColumnDecode:
      return fmt::format("ColumnDecode {{ column: {}, source: {} }}", debug_quote(column_),
                         debug_quote(message_));
  }
  return {};
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace db_util
