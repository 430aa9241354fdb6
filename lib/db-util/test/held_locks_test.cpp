#include "db_util/held_locks.hpp"

#include <memory>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace {

// A file in WAL mode with one row, as the queue keeps it.
std::unique_ptr<SQLite::Database> open_file(const std::filesystem::path& path, int busy_timeout_ms) {
  auto db = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                               busy_timeout_ms);
  db->exec("PRAGMA journal_mode = WAL");
  db->exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, n INTEGER)");
  db->exec("INSERT OR IGNORE INTO t VALUES (1, 0)");
  return db;
}

int value_of(SQLite::Database& db) { return db.execAndGet("SELECT n FROM t WHERE id = 1").getInt(); }

TEST(HeldLocks, TheOnlyConnectionHoldsTheFileUntilTheGuardEnds) {
  TempDir dir;
  auto writer = open_file(dir / "q.db", 5000);
  {
    db_util::HeldLocks held(*writer);
    EXPECT_TRUE(held.held());
    for (int i = 1; i <= 100; ++i) writer->exec("UPDATE t SET n = n + 1 WHERE id = 1");
    // A connection opened meanwhile waits for the guard, readers too.
    SQLite::Database other((dir / "q.db").string(), SQLite::OPEN_READWRITE, 0);
    EXPECT_THROW(value_of(other), SQLite::Exception);
    EXPECT_EQ(writer->execAndGet("PRAGMA busy_timeout").getInt(), 5000);
  }
  SQLite::Database other((dir / "q.db").string(), SQLite::OPEN_READWRITE, 0);
  EXPECT_EQ(value_of(other), 100);
  other.exec("UPDATE t SET n = 7 WHERE id = 1");
  EXPECT_EQ(value_of(*writer), 7);
  writer->exec("UPDATE t SET n = 8 WHERE id = 1");  // back to locks per statement
  EXPECT_EQ(value_of(other), 8);
}

// Another open connection keeps a shared lock on the file; the guard then holds nothing and
// waits for nothing, and both connections go on as before.
TEST(HeldLocks, AnotherOpenConnectionLeavesTheLocksPerStatement) {
  TempDir dir;
  auto writer = open_file(dir / "q.db", 5000);
  auto other = open_file(dir / "q.db", 0);
  EXPECT_EQ(value_of(*other), 0);
  {
    db_util::HeldLocks held(*writer);
    EXPECT_FALSE(held.held());
    writer->exec("UPDATE t SET n = 3 WHERE id = 1");
    EXPECT_EQ(value_of(*other), 3);
    other->exec("UPDATE t SET n = 4 WHERE id = 1");
    EXPECT_EQ(writer->execAndGet("PRAGMA busy_timeout").getInt(), 5000);
  }
  EXPECT_EQ(value_of(*writer), 4);
}

}  // namespace
