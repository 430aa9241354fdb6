#pragma once

// Keeps a connection's locks on its database file from one statement to the next while it
// lives, so that a run of small writes pays no lock and unlock calls for each of them:
//
//   {
//     db_util::HeldLocks held(db);
//     for (...) update(...);   // each still its own transaction and commit
//   }                           // the locks are let go here
//
// Only while no other connection has the file open: otherwise the guard holds nothing and the
// statements lock as usual. Connections that open the file meanwhile wait (within their busy
// timeout), readers included; keep the guard for milliseconds, not for a connection's life.

#include <SQLiteCpp/Database.h>

namespace db_util {

class HeldLocks {
 public:
  explicit HeldLocks(SQLite::Database& db);
  ~HeldLocks();
  HeldLocks(const HeldLocks&) = delete;
  HeldLocks& operator=(const HeldLocks&) = delete;

  // Whether the locks are held.
  bool held() const { return held_; }

 private:
  SQLite::Database& db_;
  bool held_ = false;
};

}  // namespace db_util
