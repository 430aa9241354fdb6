#pragma once

// Statements prepared once per pooled connection and reused:
//
//   auto update = db_util::prepared(db, "UPDATE download SET downloaded=? WHERE id=?");
//   update->bind(1, n);
//   update->exec();
//   // reset and unbound again when `update` goes out of scope
//
// `db` must be a connection of a db_util::Pool. The text is the cache key, so pass the same
// text each time. A statement is lent to one user at a time: asking for a text that is still
// lent on the same connection throws.

#include <string_view>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace db_util {

class PreparedStatement {
 public:
  explicit PreparedStatement(SQLite::Statement& statement, bool& lent)
      : statement_(&statement), lent_(&lent) {}
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  // Ends the statement (an autocommit write commits here at the latest) and clears its values.
  ~PreparedStatement();

  SQLite::Statement& operator*() const { return *statement_; }
  SQLite::Statement* operator->() const { return statement_; }

 private:
  SQLite::Statement* statement_;
  bool* lent_;
};

PreparedStatement prepared(SQLite::Database& db, std::string_view sql);

}  // namespace db_util
