/*
 * Runs db_util::run_migrations against a real SQLite file in a temporary directory and reads the
 * _migrations table back to see what each run recorded. Most tests apply one MigrationList, then
 * run the same or another list on the same database, because the outcome depends on comparing the
 * list with the stored rows. Failures are checked by the kind of error, the version it carries and
 * its debug text. The tables that exist afterwards show whether a failed run still changed
 * something.
 */
#include "db_util/migration.hpp"

#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace {

using db_util::MigrateError;
using db_util::MigrationList;

// Two lower-case digits per byte with a leading zero, so byte 0x0a gives "0a" and a 48-byte digest
// gives 96 characters.
std::string hex(const db_util::Checksum& c) {
  std::string out;
  for (unsigned char b : c) out += fmt::format("{:02x}", b);
  return out;
}

// Fields stand in the order of the SELECT in book(). The defaulted equality compares them all,
// times included, so a row written again with another time no longer matches.
struct BookRow {
  std::int64_t version;
  std::string description;
  bool success;
  std::vector<unsigned char> checksum;
  std::int64_t execution_time;
  std::string installed_on;
  bool operator==(const BookRow&) const = default;
};

// Sorted by version, so rows[i] lines up with entries()[i] of a list whose versions count up from
// 1.
std::vector<BookRow> book(SQLite::Database& db) {
  SQLite::Statement q(db,
                      "SELECT version, description, success, checksum, execution_time, "
                      "installed_on FROM _migrations ORDER BY version");
  std::vector<BookRow> rows;
  while (q.executeStep()) {
    auto blob = q.getColumn(3);
    // The blob belongs to the statement and is valid only until the next step, so its bytes are
    // copied into the row before the loop goes on.
    auto* p = static_cast<const unsigned char*>(blob.getBlob());
    rows.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getInt() != 0,
                    std::vector<unsigned char>(p, p + blob.getBytes()), q.getColumn(4).getInt64(),
                    q.getColumn(5).getString()});
  }
  return rows;
}

bool has_table(SQLite::Database& db, const std::string& name) { return db.tableExists(name); }

// Entry 2 alters the table that entry 1 creates, so the list works only in order, and entry 3 puts
// two statements into one text.
MigrationList three() {
  MigrationList list;
  list.push("CREATE TABLE a(x INTEGER);", "create a");
  list.push("\n        ALTER TABLE a ADD COLUMN y TEXT;\n        ", "add y");
  list.push("CREATE TABLE b(z INTEGER); INSERT INTO b VALUES (1);", "create b");
  return list;
}

// Members are destroyed in reverse order, so the connection closes before the directory object
// goes. Keep dir declared above db.
class MigrationTest : public ::testing::Test {
 protected:
  TempDir dir;
  SQLite::Database db{(dir / "m.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
};

TEST(MigrationList, VersionsFollowPushesAndChecksumIsSha384OfTheText) {
  MigrationList list;
  list.push("abc", "first");
  list.push("", "second");
  ASSERT_EQ(list.entries().size(), 2u);
  EXPECT_EQ(list.entries()[0].version, 1);
  EXPECT_EQ(list.entries()[1].version, 2);
  EXPECT_EQ(list.entries()[0].description, "first");
  // Compared with a fixed literal rather than a second computation: if the hash or the text fed to
  // it changed, databases migrated earlier would be reported as modified.
  EXPECT_EQ(hex(list.entries()[0].checksum),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
            "8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(hex(list.entries()[1].checksum),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
            "274edebfe76f65fbd51ad2f14898b95b");
}

TEST_F(MigrationTest, FreshDatabaseGetsEveryMigrationWithItsBookkeepingRow) {
  auto list = three();
  ASSERT_TRUE(db_util::run_migrations(db, list).has_value());

  auto rows = book(db);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& m = list.entries()[i];
    EXPECT_EQ(rows[i].version, m.version);
    EXPECT_EQ(rows[i].description, m.description);
    EXPECT_TRUE(rows[i].success);
    EXPECT_EQ(rows[i].checksum, std::vector<unsigned char>(m.checksum.begin(), m.checksum.end()));
    EXPECT_GE(rows[i].execution_time, 0) << "the -1 placeholder is replaced";
    EXPECT_FALSE(rows[i].installed_on.empty());
  }
  EXPECT_TRUE(has_table(db, "b"));
  // Preparing is enough as a check, since SQLite resolves column names then and the constructor
  // throws when y is missing.
  SQLite::Statement cols(db, "SELECT y FROM a");  // column y exists
}

TEST_F(MigrationTest, SecondRunAppliesNothingAndLeavesTheRowsAlone) {
  auto list = three();
  ASSERT_TRUE(db_util::run_migrations(db, list).has_value());
  auto before = book(db);
  ASSERT_TRUE(db_util::run_migrations(db, list).has_value());
  // The comparison covers installed_on and execution_time too, so a row replaced with fresh times
  // would show.
  EXPECT_EQ(book(db), before);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM b").getInt(), 1) << "insert of v3 not repeated";
}

TEST_F(MigrationTest, OnlyTheMissingLastEntriesRun) {
  MigrationList first;
  // Taking the text from three() gives version 1 the same checksum in both lists, which the second
  // run needs to accept it.
  first.push(three().entries()[0].sql, "create a");
  ASSERT_TRUE(db_util::run_migrations(db, first).has_value());
  auto v1 = book(db);
  ASSERT_EQ(v1.size(), 1u);

  ASSERT_TRUE(db_util::run_migrations(db, three()).has_value());
  auto rows = book(db);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], v1[0]);
}

TEST_F(MigrationTest, ModifiedTextStopsTheRunAtThatVersion) {
  MigrationList first;
  first.push("CREATE TABLE a(x INTEGER);", "create a");
  first.push("\n        ALTER TABLE a ADD COLUMN y TEXT;\n        ", "add y");
  ASSERT_TRUE(db_util::run_migrations(db, first).has_value());

  MigrationList changed;
  changed.push("CREATE TABLE a(x INTEGER);", "create a");
  changed.push("\n        ALTER TABLE a ADD COLUMN y TEXT;\n", "add y");  // trailing spaces gone
  changed.push("CREATE TABLE b(z INTEGER);", "create b");
  // The SQL of entry 2 still does the same; only white space after its last semicolon differs, and
  // that alone changes the checksum. Entry 3 is new here and would create b if the run went past
  // the mismatch.
  auto r = db_util::run_migrations(db, changed);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().is<MigrateError::Modified>());
  EXPECT_EQ(r.error().get<MigrateError::Modified>()->version, 2);
  EXPECT_EQ(r.error().debug(), "Modified(2)");
  EXPECT_FALSE(has_table(db, "b"));
  EXPECT_EQ(book(db).size(), 2u);
}

TEST_F(MigrationTest, AppliedVersionMissingFromTheListAppliesNothing) {
  auto list = three();
  ASSERT_TRUE(db_util::run_migrations(db, list).has_value());
  db.exec("DROP TABLE b");
  db.exec("DELETE FROM _migrations WHERE version = 3");
  // Version 3 is now pending and version 7 is unknown to the list. A run that applied pending
  // entries before looking for unknown rows would create b again.
  db.exec(
      "INSERT INTO _migrations(version, description, success, checksum, execution_time) "
      "VALUES (7, 'from a newer build', true, x'00', 5)");

  auto r = db_util::run_migrations(db, list);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().is<MigrateError::Missing>());
  EXPECT_EQ(r.error().get<MigrateError::Missing>()->version, 7);
  EXPECT_EQ(r.error().debug(), "Missing(7)");
  EXPECT_FALSE(has_table(db, "b")) << "the unapplied version 3 must not run";
}

TEST_F(MigrationTest, RowMarkedUnsuccessfulIsReportedAsPartiallyApplied) {
  auto list = three();
  ASSERT_TRUE(db_util::run_migrations(db, list).has_value());
  // Versions 2 and 3 are both marked, and the lowest one is reported.
  db.exec("UPDATE _migrations SET success = false WHERE version >= 2");
  auto r = db_util::run_migrations(db, list);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().is<MigrateError::PartiallyApplied>());
  EXPECT_EQ(r.error().get<MigrateError::PartiallyApplied>()->version, 2);
  EXPECT_EQ(r.error().to_string(), "migration 2 is partially applied");
}

TEST_F(MigrationTest, FailingMigrationRollsBackWithItsRowAndStopsTheWalk) {
  MigrationList list;
  list.push("CREATE TABLE a(x INTEGER);", "create a");
  // The first statement succeeds and the second fails, so the table half exists for a moment and
  // only a rollback can remove it.
  list.push("CREATE TABLE half(x INTEGER); INSERT INTO nowhere VALUES (1);", "broken");
  list.push("CREATE TABLE b(z INTEGER);", "create b");
  auto r = db_util::run_migrations(db, list);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().is<MigrateError::FailedToExecute>());
  EXPECT_EQ(r.error().get<MigrateError::FailedToExecute>()->version, 2);
  EXPECT_TRUE(r.error().get<MigrateError::FailedToExecute>()->source.is<db_util::Error::Database>());
  EXPECT_EQ(r.error().debug(),
            "FailedToExecute(2, Database(SqliteError { code: 1, message: \"no such table: "
            "nowhere\" }))");

  EXPECT_TRUE(has_table(db, "a"));
  EXPECT_FALSE(has_table(db, "half")) << "the failed entry's changes are rolled back";
  EXPECT_FALSE(has_table(db, "b"));
  auto rows = book(db);
  // No row for version 2 stays behind, not even an unsuccessful one, so the next run doesn't meet
  // it as partially applied.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].version, 1);

  // Fixed in a later build, the entry is tried again and the walk goes on.
  MigrationList fixed;
  fixed.push("CREATE TABLE a(x INTEGER);", "create a");
  // The text for version 2 may differ from the failed one because no checksum was stored for it.
  // Entry 1 has to keep its exact text.
  fixed.push("CREATE TABLE half(x INTEGER);", "broken");
  fixed.push("CREATE TABLE b(z INTEGER);", "create b");
  ASSERT_TRUE(db_util::run_migrations(db, fixed).has_value());
  EXPECT_EQ(book(db).size(), 3u);
}

TEST_F(MigrationTest, DatabaseThatCannotBeReadIsADatabaseError) {
  // The name is taken by a table with a single column, so the bookkeeping columns can't be read.
  db.exec("CREATE TABLE _migrations(version INTEGER)");  // not the bookkeeping shape
  auto r = db_util::run_migrations(db, three());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<MigrateError::Database>());
  EXPECT_TRUE(r.error().debug().starts_with("Database(Database(SqliteError { code: 1,")) << r.error().debug();
}

}  // namespace
