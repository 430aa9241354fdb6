#include "db_util/error.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"

namespace db_util {

std::string Error::to_string() const {
  return std::visit(
      base::Overloaded{
          [](const Io& e) { return fmt::format("error preparing the database file: {}", e.message); },
          [](const Configuration& e) { return fmt::format("error with configuration: {}", e.message); },
          [](const Database& e) {
            return fmt::format("error returned from database: ({}) {}", e.extended_code, e.message);
          },
          [](const PoolTimedOut&) {
            return std::string("pool timed out while waiting for an open connection");
          },
          [](const PoolClosed&) { return std::string("attempted to acquire a connection on a closed pool"); },
          [](const ColumnNotFound& e) { return fmt::format("no column found for name: {}", e.column); },
          [](const ColumnDecode& e) {
            return fmt::format("error occurred while decoding column \"{}\": {}", e.column, e.message);
          },
      },
      value_);
}

std::string Error::debug() const {
  return std::visit(
      base::Overloaded{
          [](const Io& e) { return fmt::format("Io({})", debug_quote(e.message)); },
          [](const Configuration& e) { return fmt::format("Configuration({})", debug_quote(e.message)); },
          [](const Database& e) {
            return fmt::format("Database(SqliteError {{ code: {}, message: {} }})", e.extended_code,
                               debug_quote(e.message));
          },
          [](const PoolTimedOut&) { return std::string("PoolTimedOut"); },
          [](const PoolClosed&) { return std::string("PoolClosed"); },
          [](const ColumnNotFound& e) { return fmt::format("ColumnNotFound({})", debug_quote(e.column)); },
          [](const ColumnDecode& e) {
            return fmt::format("ColumnDecode {{ column: {}, source: {} }}", debug_quote(e.column),
                               debug_quote(e.message));
          },
      },
      value_);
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
