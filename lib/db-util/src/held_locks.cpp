#include "db_util/held_locks.hpp"

#include <sqlite3.h>

namespace db_util {
namespace {

// Back to locks per statement; they are let go at the next read of the file.
void let_go(SQLite::Database& db) {
  try {
    db.exec("PRAGMA locking_mode = NORMAL");
    db.exec("PRAGMA schema_version");
  } catch (const SQLite::Exception&) {}
}

}  // namespace

// In exclusive locking mode a connection keeps every lock it takes. It takes the write lock at
// once, without waiting: another connection that has the file open holds a shared lock as long
// as it is open, and waiting for it would stall the writes the guard is meant to speed up.
HeldLocks::HeldLocks(SQLite::Database& db) : db_(db) {
  int busy_timeout = 0;
  try {
    busy_timeout = db_.execAndGet("PRAGMA busy_timeout").getInt();
  } catch (const SQLite::Exception&) {
    return;
  }
  try {
    db_.setBusyTimeout(0);
    db_.exec("PRAGMA locking_mode = EXCLUSIVE");
    db_.exec("BEGIN IMMEDIATE");
    db_.exec("COMMIT");
    held_ = true;
  } catch (const SQLite::Exception&) {
    if (!sqlite3_get_autocommit(db_.getHandle()))
      (void)sqlite3_exec(db_.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
    let_go(db_);
  }
  try {
    db_.setBusyTimeout(busy_timeout);
  } catch (const SQLite::Exception&) {}
}

HeldLocks::~HeldLocks() {
  if (held_) let_go(db_);
}

}  // namespace db_util
