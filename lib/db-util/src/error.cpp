/*
 * Turns a database-layer error into text in two forms: a sentence for people and a structured form
 * naming the alternative and its fields. Both visit the same variant with one lambda per
 * alternative and change nothing, so they can be called at any time.
 */
#include "db_util/error.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "base/quote.hpp"

namespace db_util {

std::string Error::to_string() const {
  // The visit must cover every alternative: one added to the variant without a lambda here and in
  // debug() fails to compile.
  return std::visit(
      base::Overloaded{
          [](const Io& e) { return fmt::format("error preparing the database file: {}", e.message); },
          [](const Configuration& e) { return fmt::format("error with configuration: {}", e.message); },
          [](const Database& e) {
            // The extended code is the one shown. An exception that is not from SQLite gets code 1
            // in error_from_exception(), so it reads "error returned from database: (1) ..."
            // followed by its what() text.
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
      value());
}

std::string Error::debug() const {
  return std::visit(base::Overloaded{
                        [](const Io& e) { return fmt::format("Io({})", base::debug_quote(e.message)); },
                        [](const Configuration& e) {
                          return fmt::format("Configuration({})", base::debug_quote(e.message));
                        },
                        [](const Database& e) {
                          // Doubled braces are fmt's escape for a single one, so code 1 gives
                          // "Database(SqliteError { code: 1, message: ... })".
                          return fmt::format("Database(SqliteError {{ code: {}, message: {} }})",
                                             e.extended_code, base::debug_quote(e.message));
                        },
                        [](const PoolTimedOut&) { return std::string("PoolTimedOut"); },
                        [](const PoolClosed&) { return std::string("PoolClosed"); },
                        [](const ColumnNotFound& e) {
                          return fmt::format("ColumnNotFound({})", base::debug_quote(e.column));
                        },
                        [](const ColumnDecode& e) {
                          return fmt::format("ColumnDecode {{ column: {}, source: {} }}",
                                             base::debug_quote(e.column), base::debug_quote(e.message));
                        },
                    },
                    value());
}

}  // namespace db_util
