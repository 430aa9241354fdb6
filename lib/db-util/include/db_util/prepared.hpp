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
//
// A statement whose rows are read (SELECT, or a write with RETURNING) is not over after the row
// the caller wanted: an autocommit write commits only when it ends, so such a write is ended with
// step_to_end() before its outcome is reported, else a failed commit (a full disk) goes unseen.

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
  // Resets the statement and clears its values; a failure of the reset is not reported here,
  // which is why a write with RETURNING calls step_to_end() first.
  ~PreparedStatement();

  SQLite::Statement& operator*() const { return *statement_; }
  SQLite::Statement* operator->() const { return statement_; }

 private:
  SQLite::Statement* statement_;
  bool* lent_;
};

PreparedStatement prepared(SQLite::Database& db, std::string_view sql);

// Steps `statement` past its remaining rows to its end, where an autocommit write commits; a
// failure there (of the commit included) throws SQLite::Exception like any failed step.
void step_to_end(SQLite::Statement& statement);

}  // namespace db_util
