/*
 * Checks what opening a content database does to the file and what the library can still do
 * afterwards. Most tests prepare a file over a plain SQLite connection, often by replaying the
 * first few migrations and then altering the result, and hand its path to ContentManager::create.
 * The outcome is read back through the manager or through a second raw connection. Failures that
 * do not stop the opening show only in the log, so the capture has to start before the manager is
 * created.
 */
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "content/manager.hpp"
#include "content/migrations.hpp"
#include "db_util/migration.hpp"
#include "log/log.hpp"
#include "support/fixture.hpp"
#include "test_support/released_migrations.hpp"

namespace {

namespace fs = std::filesystem;
using content::ContentManager;
using content_test::LibraryTest;

// Lists the columns in table order, so a comparison also catches a column in the wrong place. A
// table that does not exist gives an empty list.
std::vector<std::string> columns(SQLite::Database& db) {
  SQLite::Statement q(db, "SELECT name FROM pragma_table_info('content') ORDER BY cid");
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

// The versions of every migration of the list, 1 to the last.
std::vector<std::int64_t> every_version() {
  // Taken from the list itself, so expectations built on it grow along with each added migration.
  std::vector<std::int64_t> out;
  const auto list = content::content_migrations();
  for (const auto& m : list.entries()) out.push_back(m.version);
  return out;
}

// A version that no migration of the list has yet: a later build's.
std::int64_t later_version(std::int64_t past_the_last) {
  // With seven migrations, 1 gives version 8 and 2 gives version 9.
  return static_cast<std::int64_t>(content::content_migrations().entries().size()) + past_the_last;
}

std::vector<std::int64_t> applied_versions(SQLite::Database& db) {
  // Rows marked as unsuccessful are left out.
  SQLite::Statement q(db, "SELECT version FROM _migrations WHERE success ORDER BY version");
  std::vector<std::int64_t> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getInt64());
  return out;
}

// Builds a database as an older build left it: only the first `n` migrations, applied by hand
// with the same bookkeeping rows the runner writes.
void apply_first(SQLite::Database& db, std::size_t n) {
  // The bookkeeping table has to exist before the first row is filed. The count n must not exceed
  // the length of the list, since entries are taken by index.
  db.exec(R"(CREATE TABLE _migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL, execution_time BIGINT NOT NULL))");
  auto list = content::content_migrations();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& m = list.entries()[i];
    db.exec(m.sql);
    SQLite::Statement row(db,
                          "INSERT INTO _migrations (version, description, success, checksum, "
                          "execution_time) VALUES (?, ?, true, ?, 1)");
    row.bind(1, m.version);
    row.bind(2, m.description);
    // The real checksum is stored, as a blob, so that the runner takes these migrations as its own
    // and goes on with the ones after them. Tests that want a mismatch overwrite it later.
    row.bind(3, m.checksum.data(), static_cast<int>(m.checksum.size()));
    row.exec();
  }
}

// A file of the first six migrations, then `tamper` applied to it.
void write_six_migrations_then(const fs::path& path, const std::string& tamper) {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  apply_first(db, 6);
  // May hold several statements; exec runs them all. The connection closes on return, before the
  // manager opens the file.
  db.exec(tamper);
}

// Files in use hold the checksums of these texts. An edit to a text, even to its spaces, would
// make such a file count as modified and stop its later migrations, so a failure here calls for
// restoring the text, not for new expected values.
TEST(ContentMigrations, TextsAreTheReleasedOnes) {
  auto list = content::content_migrations();
  const test_support::ReleasedMigration released[] = {
      {"init", 378,
       "624d828122e1528db86609b6784fda01921559d4fcfbc9f50c7d89177815ce7ae1cf86a46d4758777af6eb0f3a7d96f1"},
      {"add auth_key", 63,
       "386981106401dadcab4d95f96904183b0ac4dc8583544cc5491d4fd4a4e7384cc03a0054bd8d10f720e8244f1af4b4ac"},
      {"add subtitles", 64,
       "cbe53f67a06859d7bf03faa1274c26161058a16e268cba4930a23ef0aaa8340029566c2393482277993057d5d3bbc308"},
      {"add user_data", 64,
       "152fe0b9cfca1111dd2e3a9d075728b49753a99e8242e7d5d255a4c50c199c1ec9b9b88ba32e01f2a45f5fc9734d5421"},
      {"add key constraint", 931,
       "2db3534f5399b90261fe16297d9b60c61c4253a36a74331ad696b5a87b5a41b20ed70314cd16b03aef2e38f27f976390"},
      {"add seekable+disable_playback_rate+use_bookmark_callback", 206,
       "6927f56b9f4eb66ae33551f238c753724e8bb7f0691351a7b2397c7137523814e5e9167df78dd1930dbf42b440789382"},
      {"add media_url", 64,
       "a009350fcc70e54cc3c2628e3075a0d7de14a9fb9b007f7534292b3fc59a749da7bdfa5974e9f002389d8f15e3fb1fab"},
  };
  test_support::expect_released_migrations(list, released);
  for (const auto& m : list.entries()) {
    SCOPED_TRACE(m.description);
    // The newline and the indentation at both ends belong to the text and so to its checksum.
    EXPECT_TRUE(m.sql.starts_with("\n        "));
    EXPECT_TRUE(m.sql.ends_with("\n        "));
  }
  EXPECT_EQ(list.entries()[1].sql, "\n        ALTER TABLE content ADD COLUMN auth_key TEXT;\n        ");
  EXPECT_EQ(list.entries()[6].sql, "\n        ALTER TABLE content ADD COLUMN media_url TEXT;\n        ");
}

TEST_F(LibraryTest, FreshFileGetsEveryMigrationAndReopeningChangesNothing) {
  ASSERT_TRUE(manager);
  auto db = raw();
  EXPECT_EQ(applied_versions(db), every_version());
  // The rebuild for the unique key placed subtitles, user_data and auth_key before created_at. The
  // four columns added after it stand at the end, in the order of their migrations.
  EXPECT_EQ(columns(db), (std::vector<std::string>{
                             "id", "key", "thumbnail_url", "url", "size", "duration", "last_played_time",
                             "subtitles", "user_data", "auth_key", "created_at", "modified_at", "seekable",
                             "disable_playback_rate", "use_bookmark_callback", "media_url"}));
  SQLite::Statement sums(db, "SELECT length(checksum) FROM _migrations");
  while (sums.executeStep()) EXPECT_EQ(sums.getColumn(0).getInt(), 48);

  // Includes the installation time and the run time besides the checksum, so that a row written
  // anew under the same version can be told from the old one.
  auto snapshot = [&] {
    std::string out;
    SQLite::Statement q(db, "SELECT version, installed_on, execution_time, hex(checksum) FROM _migrations");
    while (q.executeStep())
      out += fmt::format("{} {} {} {}\n", q.getColumn(0).getInt64(), q.getColumn(1).getString(),
                         q.getColumn(2).getInt64(), q.getColumn(3).getString());
    return out;
  };
  auto before = snapshot();
  // The first manager is closed before the second opens the file; the raw connection stays open
  // and reads both states.
  manager.reset();
  ASSERT_TRUE(open());
  EXPECT_EQ(snapshot(), before);
}

TEST_F(LibraryTest, DataFilesAreReadableByTheUserOnly) {
  struct stat st{};
  ASSERT_EQ(::stat(db_path().c_str(), &st), 0);
  // The mask drops the file type bits from the mode. What remains must be read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Starts from three migrations, so the remaining ones, the rebuild for the unique key among them,
// run on a table that already has rows. Key a is there twice, under ids 1 and 3; the copy keeps id
// 1 with its token and duration and skips id 3.
TEST(ContentDatabase, OldFileUpgradesInPlaceKeepingTheLowestIdPerKey) {
  TempDir dir;
  auto path = dir / "content.db";
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    apply_first(db, 3);  // init, auth_key, subtitles
    db.exec(R"(INSERT INTO content (id, key, url, created_at, modified_at, auth_key, subtitles, duration)
               VALUES (1, 'a', 'file:///m/a.mp4', 10, 11, 'tok', '[]', 5000000),
                      (2, 'b', 'file:///m/b.mp4', 20, 21, NULL, NULL, NULL),
                      (3, 'a', 'file:///m/a-again.mp4', 30, 31, NULL, NULL, NULL))");
  }
  auto manager = sync(ContentManager::create(path));
  ASSERT_TRUE(manager.has_value());

  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  EXPECT_EQ(applied_versions(db), every_version());
  SQLite::Statement q(db, "SELECT id, key, url, auth_key, duration, created_at FROM content ORDER BY id");
  std::vector<std::string> rows;
  while (q.executeStep()) {
    rows.push_back(fmt::format("{} {} {} {} {} {}", q.getColumn(0).getInt64(), q.getColumn(1).getString(),
                               q.getColumn(2).getString(), q.getColumn(3).getString(),
                               q.getColumn(4).getInt64(), q.getColumn(5).getInt64()));
  }
  // NULL columns read as an empty text and as 0, hence the two spaces and the 0 in the row of b,
  // which had neither token nor duration.
  EXPECT_EQ(rows,
            (std::vector<std::string>{"1 a file:///m/a.mp4 tok 5000000 10", "2 b file:///m/b.mp4  0 20"}));
  // The insert names every column that needs a value, and id is filled in by SQLite, so the
  // repeated key is what makes it fail.
  EXPECT_THROW(db.exec("INSERT INTO content (key, url, created_at, modified_at) VALUES ('a', 'x:', 1, 1)"),
               SQLite::Exception)
      << "key is unique after the rebuild";

  // The stored keys a and /a are different keys to the table.
  db.exec("INSERT INTO content (key, url, created_at, modified_at) VALUES ('/a', 'x:', 1, 1)");
  // A freed highest id can be given out again.
  db.exec("DELETE FROM content WHERE id = 4");
  db.exec("INSERT INTO content (key, url, created_at, modified_at) VALUES ('c', 'x:', 1, 1)");
  EXPECT_EQ(db.execAndGet("SELECT max(id) FROM content").getInt(), 4);
}

// A file of the six migrations before the download URL, with its records: it gains the column,
// every record stays as it was and names no download URL, and new filings store one.
TEST(ContentDatabase, AFileWithoutTheDownloadUrlColumnGainsItAndKeepsItsRecords) {
  TempDir dir;
  auto path = dir / "content.db";
  const std::string stored_token = content_test::token(R"({"appId":"app","userId":"u"})");
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    apply_first(db, 6);
    // The first record fills every column and the second leaves all the optional ones NULL, so
    // both kinds go through the migration. The ids 4 and 9 leave gaps, which would show if records
    // were numbered anew.
    SQLite::Statement insert(db, R"(INSERT INTO content (id, key, url, size, duration, last_played_time,
        subtitles, user_data, auth_key, created_at, modified_at, seekable, disable_playback_rate,
        use_bookmark_callback) VALUES (4, '/films/a.mp4', 'file:///m/a.mp4', 10, 90000000, 12000000, '[]',
        '{"k":1}', ?, 20, 21, 0, 1, 1), (9, '/b', 'file:///m/b.mp4', NULL, NULL, NULL, NULL, NULL, NULL,
        30, 31, NULL, NULL, NULL))");
    insert.bind(1, stored_token);
    insert.exec();
    // Reads a row while the file still lacks media_url. The statement and the connection close at
    // the end of this block, before the manager opens the file.
    SQLite::Statement q(db, "SELECT * FROM content ORDER BY id");
    ASSERT_TRUE(q.executeStep());
    auto before = content::ContentItem::from_row(q);
    ASSERT_TRUE(before.has_value()) << "a table without the column stays readable: "
                                    << before.error().debug();
    EXPECT_FALSE(before->media_url);
  }
  auto manager = sync(ContentManager::create(path));
  ASSERT_TRUE(manager.has_value());
  {
    // A short-lived read-only connection, closed again before the manager is put to use.
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(applied_versions(db), every_version());
  }

  auto listed = sync((*manager)->list());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  const auto& a = (*listed)[0];
  EXPECT_EQ(a.id, content::ItemId(4));
  EXPECT_EQ(a.key, "/films/a.mp4");
  EXPECT_EQ(a.url.href(), "file:///m/a.mp4");
  EXPECT_EQ(a.size, 10u);
  // Stored durations count microseconds: 90000000 comes back as 90 seconds with nothing left over,
  // and 12000000 below as 12.
  EXPECT_EQ(a.duration, (content::Duration{90, 0}));
  EXPECT_EQ(a.last_played_time, (content::Duration{12, 0}));
  EXPECT_EQ(a.user_data->dump(), R"({"k":1})");
  EXPECT_EQ(a.auth_key, stored_token);
  // The stored flags are 0, 1 and 1, so mistaking seekable for either of the others would show.
  EXPECT_FALSE(a.seekable);
  EXPECT_TRUE(a.disable_playback_rate && a.use_bookmark_callback);
  // The creation and modification times are stored as whole Unix seconds, unlike the durations.
  EXPECT_EQ(a.created_at, *service_records::instant_from_unix_secs(20));
  EXPECT_EQ(a.modified_at, *service_records::instant_from_unix_secs(21));
  EXPECT_EQ((*listed)[1].id, content::ItemId(9));
  for (const auto& record : *listed) EXPECT_FALSE(record.media_url) << record.key;

  // Filing the first record's medium again gives it the URL it came from; the other stays as it was.
  ASSERT_TRUE(sync((*manager)->upsert("/films/a.mp4", content_test::parse("file:///m/a.mp4"), std::nullopt,
                                      stored_token, content_test::parse("https://cdn.example/a.mp4?x=1")))
                  .has_value());
  // Closing and opening anew makes sure that the values checked next come from the file and not
  // from the first manager's memory.
  manager->reset();
  auto reopened = sync(ContentManager::create(path));
  ASSERT_TRUE(reopened.has_value());
  auto again = sync((*reopened)->list());
  ASSERT_TRUE(again.has_value() && again->size() == 2u);
  EXPECT_EQ((*again)[0].id, content::ItemId(4));
  EXPECT_EQ((*again)[0].last_played_time, (content::Duration{12, 0})) << "an update keeps the position";
  ASSERT_TRUE((*again)[0].media_url);
  // The query of the URL given to upsert is not kept: ?x=1 is gone from the stored one.
  EXPECT_EQ((*again)[0].media_url->href(), "https://cdn.example/a.mp4");
  EXPECT_FALSE((*again)[1].media_url);
}

// Files on which the migration of the download URL column does not run: their version 7 is
// another build's, or the run stops before it. Filing still works; the records name no URL.
TEST(ContentDatabase, MediaAreFiledWhereTheDownloadUrlColumnNeverArrives) {
  struct Case {
    const char* name;
    std::string tamper;   // SQL applied to a file of the first six migrations
    std::size_t columns;  // of table content afterwards, as the file had them
  };
  // Six migrations leave 15 columns, 12 from the rebuild and 3 flags. The first case adds rating,
  // which makes 16; media_url would make it 17. In the second case version 8 is on file while 7 is
  // still due, and the run ends without applying 7, so the count stays at 15.
  const Case cases[] = {
      {"another build's version 7",
       "ALTER TABLE content ADD COLUMN rating INTEGER; INSERT INTO _migrations VALUES "
       "(7, 'add rating', CURRENT_TIMESTAMP, true, x'01', 1)",
       16},
      {"a run stopped by a later build's version",
       fmt::format("INSERT INTO _migrations VALUES ({}, 'future', CURRENT_TIMESTAMP, true, x'00', 1)",
                   later_version(1)),
       15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "content.db";
    write_six_migrations_then(path, c.tamper);
    auto manager = sync(ContentManager::create(path));
    ASSERT_TRUE(manager.has_value());
    // The queries differ so that the second filing brings a new download URL for a key already
    // stored. Neither may fail for want of the column, and together they must leave one record.
    for (const char* query : {"?x=1", "?x=2"}) {  // an insert, then an update of the same key
      auto filed =
          sync((*manager)->upsert("/films/a.mp4", content_test::parse("file:///m/a.mp4"), std::nullopt, "tok",
                                  content_test::parse(std::string("https://cdn.example/a.mp4") + query)));
      ASSERT_TRUE(filed.has_value()) << filed.error().debug();
    }
    auto listed = sync((*manager)->list());
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().auth_key, "tok");
    // The URL handed in is dropped without an error, while the rest of the record, such as its
    // token, is stored.
    EXPECT_FALSE(listed->front().media_url);
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(columns(db).size(), c.columns) << "the file's own shape is left as it was";
  }
}

TEST(ContentDatabase, RunnerFailuresAreLoggedAndTheLibraryStillOpens) {
  struct Case {
    const char* name;
    std::string tamper;  // SQL applied to a file of the first six migrations
    std::string logged;
  };
  // Each case breaks one rule of the bookkeeping: a stored checksum that differs from the text's,
  // an applied version the list does not have (9 with seven migrations), and a migration recorded
  // as not finished. The number in the logged error is the version at fault.
  const Case cases[] = {
      {"modified", "UPDATE _migrations SET checksum = x'00' WHERE version = 5", "Modified(5)"},
      {"missing",
       fmt::format("INSERT INTO _migrations VALUES ({}, 'future', CURRENT_TIMESTAMP, true, x'00', 1)",
                   later_version(2)),
       fmt::format("Missing({})", later_version(2))},
      {"unsuccessful", "UPDATE _migrations SET success = false WHERE version = 6", "PartiallyApplied(6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "content.db";
    write_six_migrations_then(path, c.tamper);
    // Started after the file is prepared and before the opening, so it holds what the opening logs
    // and nothing from the setup.
    logging::CaptureForTest capture;
    auto manager = sync(ContentManager::create(path));
    ASSERT_TRUE(manager.has_value()) << "the opening goes on";
    auto logged = capture.records("content::manager", logging::Level::Error);
    ASSERT_EQ(logged.size(), 1u);
    // The error travels in the field e, and the message itself stays empty.
    EXPECT_EQ(logged[0].message, "");
    EXPECT_EQ(logged[0].field("e"), c.logged);
    // Version 7 is not on these files, so this also shows that listing does without the media_url
    // column.
    EXPECT_TRUE(sync((*manager)->list()).has_value()) << "the table itself is intact";
  }
}

// Unlike the cases above, this file stops so early that the table lacks columns the library cannot
// do without. Opening still succeeds, and the trouble appears with the first operation.
TEST(ContentDatabase, ModifiedEarlyMigrationStopsTheLaterOnes) {
  TempDir dir;
  auto path = dir / "content.db";
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Two migrations give a table with auth_key but without subtitles, the column the third would
    // add.
    apply_first(db, 2);
    db.exec("UPDATE _migrations SET checksum = x'00' WHERE version = 1");
    // Gives list a record to read, and the missing column is met in reading it.
    db.exec("INSERT INTO content (key, url, created_at, modified_at) VALUES ('k', 'x:', 1, 1)");
  }
  logging::CaptureForTest capture;
  auto manager = sync(ContentManager::create(path));
  ASSERT_TRUE(manager.has_value());
  SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
  // Version 2 was intact and stays applied, but nothing after it ran, although the mismatch is in
  // version 1.
  EXPECT_EQ(applied_versions(db), (std::vector<std::int64_t>{1, 2}));
  // Operations now meet the missing columns and fail as database failures.
  auto listed = sync((*manager)->list());
  ASSERT_FALSE(listed.has_value());
  EXPECT_TRUE(listed.error().is<content::ContentError::DatabaseFailure>());
  EXPECT_EQ(listed.error().debug(), R"(DatabaseFailure(ColumnNotFound("subtitles")))");
}

TEST(ContentDatabase, CorruptOrLockedFileMakesOperationsFailNotCrash) {
  TempDir dir;
  auto path = dir / "content.db";
  {
    std::ofstream out(path, std::ios::binary);
    // Writes 4096 bytes that do not begin with SQLite's file header. SQLite finds out when it
    // first reads the file, and answers with code 26.
    for (int i = 0; i < 512; ++i) out << "garbage!";
  }
  logging::CaptureForTest capture;
  auto manager = sync(ContentManager::create(path));
  ASSERT_TRUE(manager.has_value()) << "the migration failure is logged, the opening goes on";
  auto logged = capture.records("content::manager", logging::Level::Error);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].field("e"),
            R"(Database(Database(SqliteError { code: 26, message: "file is not a database" })))");
  // Drops the record of the failed migration, so that the count further down covers the four
  // operations alone.
  capture.clear();

  auto& m = **manager;
  auto listed = sync(m.list());
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().to_string(), "error returned from database: (26) file is not a database");
  auto got = sync(m.get(content::ItemId(1)));
  ASSERT_FALSE(got.has_value()) << "a broken database is not an empty one";
  auto found = sync(m.find_by_url("file:///x.mp4"));
  ASSERT_FALSE(found.has_value());
  auto upserted =
      sync(m.upsert("k", content_test::parse("https://cdn.example/v.mp4"), std::nullopt, std::nullopt));
  ASSERT_FALSE(upserted.has_value());
  // One error for each of list, get, find_by_url and upsert: a failed operation is logged as well
  // as returned.
  EXPECT_EQ(capture.records("content::manager", logging::Level::Error).size(), 4u);
  // Asks for records of every level this time, so a stray record of a lower level would have to
  // carry the same error too.
  for (const auto& r : capture.records("content::manager"))
    EXPECT_TRUE(r.field("e")->starts_with("Database(SqliteError { code: 26")) << *r.field("e");
}

// A second connection holds the write lock, so the manager's update cannot start and gives up once
// its wait is over. The test takes at least as long as that wait.
TEST_F(LibraryTest, LockedFileFailsTheOperationAfterTheBusyWait) {
  auto holder = raw();
  holder.exec("BEGIN EXCLUSIVE");
  logging::CaptureForTest capture;
  auto r = sync(manager->set_duration(content::ItemId(1), content::Duration{1, 0}));
  // Ends the transaction before the first assertion, which could leave the test early.
  holder.exec("ROLLBACK");
  ASSERT_FALSE(r.has_value());
  // The two type checks come first because the line after them dereferences what get returns.
  ASSERT_TRUE(r.error().is<content::ContentError::DatabaseFailure>());
  ASSERT_TRUE(r.error().get<content::ContentError::DatabaseFailure>()->is<db_util::Error::Database>());
  EXPECT_EQ(r.error().get<content::ContentError::DatabaseFailure>()->get<db_util::Error::Database>()->code,
            5);  // SQLITE_BUSY
  EXPECT_EQ(capture.records("content::manager", logging::Level::Error).size(), 1u);
}

TEST(ContentDatabase, OpensTheExactPathEvenWithUrlCharactersInIt) {
  TempDir dir;
  // Read as an SQLite URI, this name would ask for a shared database in memory, and %41 would turn
  // into the letter A. Taken as a plain path, it is an ordinary folder name, and create has to
  // make that folder itself.
  auto data = dir / "data?mode=memory&cache=shared%41";
  auto manager = sync(ContentManager::create(data / "content.db"));
  ASSERT_TRUE(manager.has_value());
  ASSERT_TRUE(sync((*manager)->upsert("k", content_test::parse("https://cdn.example/v.mp4"), std::nullopt,
                                      std::nullopt))
                  .has_value());
  // Closes the database, so the file is complete when the raw connection looks at it.
  manager->reset();

  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  // The folder with the literal name must be the only entry; a name cut at the question mark or
  // decoded would show up here.
  EXPECT_EQ(names, std::set<std::string>{"data?mode=memory&cache=shared%41"});
  SQLite::Database db((data / "content.db").string(), SQLite::OPEN_READONLY);
  // Finding the record in the file proves that the database was not kept in memory.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM content").getInt(), 1);
}

// A regular file stands where a parent folder is needed, so no folder can be made below it. Here
// opening does fail, unlike with a damaged database, where the manager is still handed out.
TEST(ContentDatabase, OpeningFailsWhenTheDirectoryCannotBeCreated) {
  TempDir dir;
  { std::ofstream(dir / "file") << "x"; }
  logging::CaptureForTest capture;
  auto manager = sync(ContentManager::create(dir / "file" / "data" / "content.db"));
  ASSERT_FALSE(manager.has_value());
  EXPECT_TRUE(manager.error().is<db_util::Error::Io>());
  // This failure goes back to the caller and is not logged as well.
  EXPECT_TRUE(capture.records("content::manager").empty());
}

TEST(ContentDatabase, MemoryDatabaseLivesWithTheManager) {
  TempDir dir;
  // SQLite's special name for a database that has no file and ends with its connection. Every new
  // connection to it would start out empty, so finding the record again shows that upsert and list
  // met the same database.
  auto manager = sync(ContentManager::create(":memory:"));
  ASSERT_TRUE(manager.has_value());
  auto& m = **manager;
  ASSERT_TRUE(
      sync(m.upsert("k", content_test::parse("https://cdn.example/v.mp4"), std::nullopt, std::nullopt))
          .has_value());
  auto listed = sync(m.list());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_FALSE(m.content_dir().has_value()) << "no directory whose files could be deleted";
}

}  // namespace
