/*
 * Exercises the persistent download queue against real SQLite files: opening and migrating, the
 * status rules, claiming, progress writes, completion and removal. Tests mostly act through one
 * DownloadQueue handle, then check the outcome through it or over a separate connection to the
 * same file; such connections also plant rows and triggers for the queue to cope with. The sync
 * helper waits for each asynchronous call, so steps run in order except where a test starts
 * threads. The usual path is add, claim, writes made with the claim, then a transition or removal,
 * and a claim must stay alive for as long as its run is meant to hold the item.
 */
#include "download/queue.hpp"

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db_util/migration.hpp"
#include "db_util/open.hpp"
#include "download/migrations.hpp"
#include "log/log.hpp"
#include "support/fixtures.hpp"
#include "test_support/released_migrations.hpp"

namespace download {
namespace {

using test::insert_raw;
using test::RawRow;
using test::status_of;
using test::sync;

// Both loops over statuses draw on this list, so a new status has to be added here by hand or its
// transitions go untested without any compile error.
constexpr ItemStatus kAll[] = {ItemStatus::Pending, ItemStatus::InProgress, ItemStatus::Paused,
                               ItemStatus::Failed, ItemStatus::Completed};

class QueueTest : public ::testing::Test {
 protected:
  // The queue sits in an optional because it comes from an asynchronous factory, after the fixture
  // is constructed. A failed opening throws, which fails the test before its body runs.
  void SetUp() override { queue_.emplace(test::open_queue(db_path())); }

  std::filesystem::path db_path() const { return dir_ / "queue.db"; }

  // Writes rows straight into the file the queue has open.
  void insert(const RawRow& row) {
    // Opened without the create flag, so a wrong path is an error instead of a new empty database.
    // The insert commits by itself, and the queue sees the row at its next read.
    SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
    insert_raw(db, row);
  }

  // On a fresh queue the first call yields id 1, which is why many tests go on to name ItemId{1}
  // directly.
  ItemId add(std::string_view url = "https://media.example/v/movie.mp4") {
    auto id = sync(queue_->add(test::parse_url(url), Metadata{}));
    EXPECT_TRUE(id.has_value());
    return *id;
  }

  // The outer result says whether the database call worked, the inner optional whether an item was
  // pending; either one missing throws. The claim moves to the caller, so a call whose result
  // isn't kept lets go of the item at the end of that statement.
  ClaimedItem claim() {
    auto claimed = sync(queue_->claim_next());
    if (!claimed || !*claimed) throw std::runtime_error("nothing claimed");
    return std::move(**claimed);
  }

  // Declared before queue_ so that it is destroyed after it: the queue closes while its directory
  // object still exists.
  test::TempDir dir_;
  std::optional<DownloadQueue> queue_;
};

TEST(QueueMigrationText, IsFixedToTheCharacter) {
  const auto list = queue_migrations();
  // An applied migration is recorded with a checksum, and a mismatch stops the migration run on
  // the next opening. A released text therefore has to stay as it is; later schema changes belong
  // in a new entry.
  const test_support::ReleasedMigration released[] = {
      {"init", 335,
       "a5bcfb3c52170436a70c5b00ecedac2807cf97827b67a0afb45462355ce6be367b38066732891ae6a746a5ee622eb249"},
      {"add AUTOINCREMENT", 648,
       "0bbe212cfb1c945515dc3f5df7588d9df7c5ef83e60d2e4055e60f1f0bc33178e1e5d65b0ef5eec1154176cba5836e02"},
  };
  test_support::expect_released_migrations(list, released);
  // The line breaks and indentation are part of the SQL text, so merely reindenting the string
  // literal breaks these checks.
  EXPECT_TRUE(list.entries()[0].sql.starts_with("\n        CREATE TABLE IF NOT EXISTS download(\n"));
  EXPECT_TRUE(list.entries()[1].sql.ends_with("RENAME TO download;\n        "));
}

TEST(QueueOpen, CreatesDirectoryFileAndBothMigrations) {
  test::TempDir dir;
  // Neither parent directory exists yet. SQLite creates a file but no directories, so the opening
  // has to make both levels first.
  const auto path = dir / "nested/deeper/queue.db";
  auto queue = test::open_queue(path);
  ASSERT_TRUE(std::filesystem::exists(path));
  SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
  SQLite::Statement book(db, "SELECT version, description, success FROM _migrations ORDER BY version");
  std::vector<std::pair<std::int64_t, std::string>> applied;
  while (book.executeStep()) {
    EXPECT_EQ(book.getColumn(2).getInt(), 1);
    applied.emplace_back(book.getColumn(0).getInt64(), book.getColumn(1).getString());
  }
  EXPECT_EQ(applied,
            (std::vector<std::pair<std::int64_t, std::string>>{{1, "init"}, {2, "add AUTOINCREMENT"}}));
  EXPECT_EQ(*sync(queue.count()), 0);
}

TEST(QueueOpen, ResetsOnlyInterruptedDownloadsEveryTime) {
  test::TempDir dir;
  const auto path = dir / "queue.db";
  { auto queue = test::open_queue(path); }
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
    std::int64_t id = 1;
    // Rows get ids 1 to 6 in list order. InProgress appears twice, at 2 and 6, so a reset that
    // stopped after one row would be noticed.
    for (auto status : {"Pending", "InProgress", "Paused", "Failed", "Completed", "InProgress"})
      insert_raw(db, RawRow{.id = id++, .status = status});
  }
  auto queue = test::open_queue(path);
  const std::vector<std::string> expected{"Pending", "Pending", "Paused", "Failed", "Completed", "Pending"};
  for (std::int64_t id = 1; id <= 6; ++id) EXPECT_EQ(status_of(path, id), expected[id - 1]) << id;

  // A row that became InProgress in between is reset by the next opening; nothing else changes.
  auto claimed = sync(queue.claim_next());
  // Row 1 is the lowest of the three rows that are Pending after the reset, so it is the one
  // claimed.
  ASSERT_TRUE(claimed && *claimed);
  EXPECT_EQ((*claimed)->item.id, ItemId{1});
  // The first handle and its claim are still alive here. The reset goes by the status in the file
  // alone, so a claim held through another handle doesn't keep row 1 InProgress.
  auto again = test::open_queue(path);
  for (std::int64_t id = 1; id <= 6; ++id) EXPECT_EQ(status_of(path, id), expected[id - 1]) << id;
}

std::string journal_mode(const std::filesystem::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READONLY, 5000);
  return db.execAndGet("PRAGMA journal_mode").getString();
}

// A queue.db written by a version that had only the first migration and a rollback journal.
TEST(QueueOpen, UpgradesAnOlderFileKeepingRowsAndIds) {
  test::TempDir dir;
  const auto path = dir / "queue.db";
  {
    db_util::MigrationList old;
    // Only the first migration goes in, under the description the current list gives it, so the
    // later opening finds it applied and has just the second one to run.
    old.push(queue_migrations().entries()[0].sql, "init");
    auto pool = sync(db_util::open_database(path, db_util::PoolOptions{.max_connections = 1}, std::move(old),
                                            "download::queue"));
    ASSERT_TRUE(pool.has_value());
  }
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
    // SQLite can leave WAL mode only when no other connection has the file open, hence the block
    // that ends the pool's life before this one starts.
    db.exec("PRAGMA journal_mode = DELETE");
    // The gap between 2 and 5 shows whether rebuilding the table keeps the ids: renumbered rows
    // would come back as 1, 2, 3.
    for (std::int64_t id : {1, 2, 5})
      insert_raw(db, RawRow{.id = id,
                            .url = "https://media.example/" + std::to_string(id) + ".mp4",
                            .status = id == 2 ? "Completed" : "Pending"});
  }
  // Confirms the starting point, so that finding WAL below can be put down to the opening.
  ASSERT_EQ(journal_mode(path), "delete");
  auto queue = test::open_queue(path);
  EXPECT_EQ(journal_mode(path), "wal");
  auto items = sync(queue.list());
  ASSERT_TRUE(items.has_value());
  std::vector<std::int64_t> ids;
  for (const auto& item : *items) ids.push_back(item.id.value);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 5}));
  EXPECT_EQ((*items)[2].url.href(), "https://media.example/5.mp4");
  EXPECT_EQ((*items)[1].status, ItemStatus::Completed);

  // Removes the highest id on purpose. Without AUTOINCREMENT SQLite hands out the largest
  // remaining id plus one, here 2 + 1 = 3; an id above 5 shows that the upgrade carried the
  // sequence over.
  auto removed = sync(queue.remove(ItemId{5}));
  ASSERT_TRUE(removed.has_value());
  auto next = sync(queue.add(test::parse_url("https://media.example/new.mp4"), Metadata{}));
  ASSERT_TRUE(next.has_value());
  EXPECT_GT(next->value, 5);
}

TEST(QueueOpen, FailedMigrationIsLoggedAndOpeningGoesOnWhenTheTableIsUsable) {
  test::TempDir dir;
  const auto path = dir / "queue.db";
  { auto queue = test::open_queue(path); }
  {
    // The stored checksum of "init" no longer matches: the run stops before doing anything.
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
    db.exec("UPDATE _migrations SET checksum = x'00' WHERE version = 1");
  }
  // Has to exist before the opening, since the error is logged while create runs.
  logging::CaptureForTest capture;
  auto queue = sync(DownloadQueue::create(path));
  ASSERT_TRUE(queue.has_value());
  auto records = capture.records("download::queue", logging::Level::Error);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].field("e").has_value());
  // The first opening already built the table, so the queue works although the second migration
  // run failed.
  EXPECT_TRUE(sync(queue->count()).has_value());
}

TEST(QueueOpen, FailsWhenTheFileCannotBeADatabase) {
  test::TempDir dir;
  // A directory in the file's place can't be opened as a database. The test calls create itself
  // because open_queue would turn the error into an exception.
  std::filesystem::create_directory(dir / "queue.db");
  auto queue = sync(DownloadQueue::create(dir / "queue.db"));
  EXPECT_FALSE(queue.has_value());
}

TEST_F(QueueTest, AddStoresAPendingRowAndIdsAreNeverReused) {
  const auto first = add();
  // The URL parser lowercases scheme and host, so the stored address differs from the text passed
  // in.
  const auto second = add("HTTPS://MEDIA.EXAMPLE/b.mp4");
  EXPECT_EQ(first, ItemId{1});
  EXPECT_EQ(second, ItemId{2});
  auto item = sync(queue_->get(second));
  ASSERT_TRUE(item && *item);
  EXPECT_EQ((*item)->status, ItemStatus::Pending);
  EXPECT_EQ((*item)->url.href(), "https://media.example/b.mp4");
  EXPECT_FALSE((*item)->path);
  EXPECT_FALSE((*item)->progress);

  // The newest item goes, leaving 1 as the largest id. Numbering from the remaining rows would
  // give 2 again; 3 shows that the used id stays retired.
  ASSERT_TRUE(sync(queue_->remove(second)).has_value());
  EXPECT_EQ(add(), ItemId{3});
}

TEST_F(QueueTest, ListCountAndGetOfAMissingId) {
  EXPECT_TRUE(sync(queue_->list())->empty());
  // Inserted as 9, 4, 6 so that the order of the list can only come from the ids, not from the
  // order of insertion.
  insert(RawRow{.id = 9, .status = "Completed"});
  insert(RawRow{.id = 4, .status = "Paused"});
  insert(RawRow{.id = 6, .status = "Failed"});
  EXPECT_EQ(*sync(queue_->count()), 3);
  auto items = *sync(queue_->list());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, ItemId{4});
  EXPECT_EQ(items[2].id, ItemId{9});
  // Looking up an absent id succeeds with an empty optional, whereas remove and transition report
  // item_not_found for it.
  auto missing = sync(queue_->get(ItemId{7}));
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(QueueTest, ListFailsWholeOnOneUndecodableRow) {
  insert(RawRow{.id = 1});
  // Differs from a valid status only in the case of its first letter: decoding is case-sensitive.
  // Row 1 is sound, yet the list returns the error and not a partial result.
  insert(RawRow{.id = 2, .status = "paused"});
  auto items = sync(queue_->list());
  ASSERT_FALSE(items.has_value());
  EXPECT_TRUE(items.error().is<QueueError::DatabaseFailure>());
  EXPECT_NE(items.error().to_string().find(R"(invalid value "paused" for enum ItemStatus)"),
            std::string::npos);
}

TEST_F(QueueTest, EveryStatusPairFollowsTheTransitionTable) {
  // Allowed targets per source status; every other pair is refused without a write.
  const std::map<ItemStatus, std::set<ItemStatus>> allowed{
      {ItemStatus::Pending, {ItemStatus::InProgress, ItemStatus::Paused}},
      {ItemStatus::InProgress, {ItemStatus::Paused, ItemStatus::Failed, ItemStatus::Completed}},
      {ItemStatus::Paused, {ItemStatus::Pending}},
      {ItemStatus::Failed, {ItemStatus::Pending}},
      {ItemStatus::Completed, {}},
  };
  std::int64_t id = 1;
  // Each of the 5 x 5 = 25 pairs gets its own row, so no result depends on an earlier transition.
  // Seven pairs are allowed and 18 refused, among them every status to itself.
  for (auto from : kAll) {
    for (auto to : kAll) {
      insert(RawRow{.id = id, .status = std::string(to_string(from))});
      auto result = sync(queue_->transition(ItemId{id}, to));
      const bool ok = allowed.at(from).contains(to);
      EXPECT_EQ(result.has_value(), ok) << to_string(from) << " -> " << to_string(to);
      EXPECT_EQ(ok, transition_allowed(from, to));
      if (ok) {
        // Read from the file over another connection, so this checks what was stored and not just
        // what the call returned.
        EXPECT_EQ(status_of(db_path(), id), to_string(to));
      } else {
        EXPECT_EQ(result.error(), QueueError::invalid_status_transition(from, to));
        EXPECT_EQ(result.error().to_string(), fmt::format("can't transition from {} to {}", from, to));
        EXPECT_EQ(status_of(db_path(), id), to_string(from));
      }
      ++id;
    }
  }
}

TEST_F(QueueTest, OperationsOnAMissingIdFailWithItemNotFound) {
  insert(RawRow{.id = 1, .status = "Pending"});
  // Taken before the removal and kept in scope, so the calls below also cover a live claim whose
  // row is gone. They report the missing item, not a wrong status.
  auto claimed = claim();
  ASSERT_TRUE(sync(queue_->remove(ItemId{1})).has_value());

  const auto not_found = QueueError::item_not_found(ItemId{1});
  EXPECT_EQ(sync(queue_->remove(ItemId{1})).error(), not_found);
  EXPECT_EQ(sync(queue_->transition(ItemId{1}, ItemStatus::Paused)).error(), not_found);
  EXPECT_EQ(sync(queue_->set_path(claimed.claim, "/tmp/x.mp4")).error(), not_found);
  EXPECT_EQ(sync(queue_->set_filesize(claimed.claim, 10)).error(), not_found);
  EXPECT_EQ(sync(queue_->set_downloaded(claimed.claim, 10)).error(), not_found);
  EXPECT_EQ(sync(queue_->transition(claimed.claim, ItemStatus::Completed)).error(), not_found);
  EXPECT_EQ(QueueError::item_not_found(ItemId{7}).to_string(), "item not found (id: 7)");
}

TEST(QueueErrorForms, DisplayAndDebug) {
  EXPECT_EQ(QueueError::item_not_found(ItemId{7}).debug(), "ItemNotFound(ItemId(7))");
  auto paused = QueueError::item_not_in_progress(ItemId{7}, ItemStatus::Paused);
  EXPECT_EQ(paused.to_string(), "item not in progress (id: 7, status: Paused)");
  EXPECT_EQ(paused.debug(), "ItemNotInProgress(ItemId(7), Paused)");
  auto refused = QueueError::invalid_status_transition(ItemStatus::Completed, ItemStatus::Pending);
  EXPECT_EQ(refused.to_string(), "can't transition from Completed to Pending");
  EXPECT_EQ(refused.debug(), "InvalidStatusTransition(Completed, Pending)");
  // A database failure shows the wrapped error's text as it is, with no prefix of its own.
  auto db = QueueError::database_failure(db_util::Error::pool_timed_out());
  EXPECT_EQ(db.to_string(), db_util::Error::pool_timed_out().to_string());
  // Formatting an id gives the bare number for messages; debug adds the type name.
  EXPECT_EQ(fmt::format("{} {}", ItemId{7}, ItemId{7}.debug()), "7 ItemId(7)");
}

TEST_F(QueueTest, ClaimTakesTheLowestPendingIdAndResumedItemsKeepTheirPlace) {
  EXPECT_FALSE(sync(queue_->claim_next())->has_value());
  insert(RawRow{.id = 9, .status = "Pending"});
  insert(RawRow{.id = 4, .status = "Pending"});
  insert(RawRow{.id = 2, .status = "Failed"});
  {
    // The claim ends with this block, but the row stays InProgress, so dropping a claim doesn't
    // put item 4 back in line.
    auto first = claim();
    EXPECT_EQ(first.item.id, ItemId{4});
    EXPECT_EQ(first.item.status, ItemStatus::InProgress);
    EXPECT_EQ(status_of(db_path(), 4), "InProgress");
  }
  // Item 2 becomes Pending last and is still claimed before 9, because the order goes by id and
  // not by when an item was queued.
  ASSERT_TRUE(sync(queue_->transition(ItemId{2}, ItemStatus::Pending)).has_value());
  EXPECT_EQ(claim().item.id, ItemId{2});
  EXPECT_EQ(claim().item.id, ItemId{9});
  EXPECT_FALSE(sync(queue_->claim_next())->has_value());
}

TEST_F(QueueTest, ConcurrentClaimersNeverShareAnItem) {
  constexpr int kItems = 60;
  for (int i = 0; i < kItems; ++i) add();
  constexpr int kClaimers = 8;
  // Sized before the threads start, and each thread appends only to its own entry, so no lock is
  // needed around the results.
  std::vector<std::vector<std::int64_t>> got(kClaimers);
  std::vector<std::thread> threads;
  for (int t = 0; t < kClaimers; ++t) {
    threads.emplace_back([&, t] {
      for (;;) {
        auto claimed = sync(queue_->claim_next());
        ASSERT_TRUE(claimed.has_value());
        // Nobody adds items while the threads run, so an empty claim means that none is left to
        // take and the thread can end.
        if (!*claimed) return;
        got[t].push_back((*claimed)->item.id.value);
        // Keep the claim alive while finishing, as a worker does.
        ASSERT_TRUE(sync(queue_->transition((*claimed)->claim, ItemStatus::Completed)).has_value());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::int64_t> all;
  for (const auto& ids : got) all.insert(all.end(), ids.begin(), ids.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kItems));
  // With exactly 60 sorted entries, finding i + 1 at each place proves that ids 1 to 60 were each
  // taken once; a duplicate would push some id out.
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(all[i], i + 1);
}

TEST_F(QueueTest, ProgressWritesAndTheirOutcomes) {
  add();
  auto run = claim();
  ASSERT_TRUE(sync(queue_->set_path(run.claim, "/data/content/1.mp4")).has_value());
  ASSERT_TRUE(sync(queue_->set_filesize(run.claim, 900)).has_value());
  ASSERT_TRUE(sync(queue_->set_downloaded(run.claim, 500)).has_value());
  // The first dereference opens the result, the second the optional row inside it.
  auto item = **sync(queue_->get(ItemId{1}));
  EXPECT_EQ(item.path, std::filesystem::path("/data/content/1.mp4"));
  EXPECT_EQ(item.progress, (Progress{500, 900}));

  // Paused while running: the count is still stored, and the run learns it must stop.
  ASSERT_TRUE(sync(queue_->transition(ItemId{1}, ItemStatus::Paused)).has_value());
  // The one call does both: it writes 600 and returns an error. A caller mustn't read this error
  // as proof that nothing was stored.
  auto stopped = sync(queue_->set_downloaded(run.claim, 600));
  EXPECT_EQ(stopped.error(), QueueError::item_not_in_progress(ItemId{1}, ItemStatus::Paused));
  EXPECT_EQ((**sync(queue_->get(ItemId{1}))).progress, (Progress{600, 900}));
}

// A path that is not UTF-8 (a downloads folder named in another encoding) is stored as it
// decodes: one U+FFFD for each ill-formed sequence, the rest kept. A row stored in an earlier
// form reads back exactly as it stands.
TEST_F(QueueTest, APathThatIsNotUtf8IsStoredAsItDecodes) {
  add();
  auto run = claim();
  // The bytes E9 80 begin a three-byte sequence that the slash cuts short, so the two together
  // become one U+FFFD.
  ASSERT_TRUE(sync(queue_->set_path(run.claim, "/data/caf\xE9\x80/1.mp4")).has_value());
  EXPECT_EQ((**sync(queue_->get(ItemId{1}))).path, std::filesystem::path("/data/caf\uFFFD/1.mp4"));
  // F0 9F 8E is a four-byte sequence without its last byte and gives one replacement character; FF
  // can't occur in UTF-8 and gives another.
  auto complete = [](ClaimSession& session) { return session.complete("/data/\xF0\x9F\x8E/\xFF.mp4"); };
  ASSERT_TRUE(sync(queue_->with_claim(run.claim, complete)).has_value());
  EXPECT_EQ((**sync(queue_->get(ItemId{1}))).path, std::filesystem::path("/data/\uFFFD/\uFFFD.mp4"));

  {
    SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
    // Plants two replacement characters where today's decoding would store one, to show that
    // reading doesn't fold them together.
    db.exec("UPDATE download SET path='/data/caf\uFFFD\uFFFD/1.mp4' WHERE id=1");
  }
  EXPECT_EQ((**sync(queue_->get(ItemId{1}))).path, std::filesystem::path("/data/caf\uFFFD\uFFFD/1.mp4"));
}

// A kill or a failure between the two writes must never leave a Completed row without its file.
TEST_F(QueueTest, CompletedAndTheFinalPathAreStoredTogether) {
  add();
  auto run = claim();
  ASSERT_TRUE(sync(queue_->set_path(run.claim, "/data/content/1.mp4")).has_value());
  auto complete = [](ClaimSession& session) { return session.complete("/data/content/final.mp4"); };
  {
    SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
    // Fires only for updates that set the path column. RAISE(FAIL) doesn't undo earlier changes of
    // the transaction, so a status already set to Completed would survive unless the queue itself
    // rolls back.
    db.exec(
        "CREATE TRIGGER refuse_path BEFORE UPDATE OF path ON download "
        "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  }
  auto refused = sync(queue_->with_claim(run.claim, complete));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<QueueError::DatabaseFailure>());
  auto item = **sync(queue_->get(ItemId{1}));
  EXPECT_EQ(item.status, ItemStatus::InProgress) << "the status change was rolled back with the path";
  EXPECT_EQ(item.path, std::filesystem::path("/data/content/1.mp4"));

  {
    SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
    db.exec("DROP TRIGGER refuse_path");
  }
  // The same claim succeeds on a second try, so a failed completion doesn't use it up.
  ASSERT_TRUE(sync(queue_->with_claim(run.claim, complete)).has_value());
  item = **sync(queue_->get(ItemId{1}));
  EXPECT_EQ(item.status, ItemStatus::Completed);
  EXPECT_EQ(item.path, std::filesystem::path("/data/content/final.mp4"));

  // A second finish of the same run is refused by the status rules.
  auto again = sync(queue_->with_claim(run.claim, complete));
  // The row's own status decides the error here: a finished item yields a refused transition, not
  // item_not_in_progress.
  EXPECT_EQ(again.error(),
            QueueError::invalid_status_transition(ItemStatus::Completed, ItemStatus::Completed));
}

// The deletion commits after its row has come back; a commit that fails there (a deferred
// foreign key here, a full disk for a user) fails the removal, and the item stays.
TEST_F(QueueTest, ARemovalWhoseCommitFailsIsAnErrorAndTheItemStays) {
  add();
  {
    SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
    // A deferred constraint is checked at commit, so the DELETE itself goes through and returns
    // its row first. SQLite enforces foreign keys per connection, so the test relies on the
    // queue's own connections having that switched on.
    db.exec(
        "CREATE TABLE keeps(item INTEGER REFERENCES download(id) DEFERRABLE INITIALLY DEFERRED); "
        "INSERT INTO keeps VALUES (1)");
  }
  auto removed = sync(queue_->remove(ItemId{1}));
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(removed.error().is<QueueError::DatabaseFailure>()) << removed.error().debug();
  auto item = sync(queue_->get(ItemId{1}));
  ASSERT_TRUE(item.has_value() && item->has_value());
  EXPECT_EQ((*item)->status, ItemStatus::Pending);
}

TEST_F(QueueTest, RemovingARunningItemReturnsItAndStopsTheRun) {
  add();
  auto run = claim();
  auto removed = sync(queue_->remove(ItemId{1}));
  ASSERT_TRUE(removed.has_value());
  // The returned item shows the row as it stood before deletion, which tells the caller that a run
  // was under way.
  EXPECT_EQ(removed->status, ItemStatus::InProgress);
  EXPECT_EQ(sync(queue_->set_downloaded(run.claim, 1)).error(), QueueError::item_not_found(ItemId{1}));
}

// Pause and resume between two progress writes: the first run must stop before any other run
// takes the item, and nothing it writes afterwards may reach the row.
TEST_F(QueueTest, AStaleRunCannotWriteAndTheItemWaitsUntilItLetsGo) {
  add();
  // Held by pointer so that the test can let go of the claim at a chosen moment, in the middle of
  // the function.
  auto first = std::make_unique<ClaimedItem>(claim());
  ASSERT_TRUE(sync(queue_->set_downloaded(first->claim, 100)).has_value());
  ASSERT_TRUE(sync(queue_->transition(ItemId{1}, ItemStatus::Paused)).has_value());
  ASSERT_TRUE(sync(queue_->transition(ItemId{1}, ItemStatus::Pending)).has_value());

  // Still held by the first run: nobody else may claim it.
  EXPECT_FALSE(sync(queue_->claim_next())->has_value());
  // The row is Pending again, and that is the status the stale run gets back, although its last
  // known state was InProgress.
  EXPECT_EQ(sync(queue_->set_downloaded(first->claim, 200)).error(),
            QueueError::item_not_in_progress(ItemId{1}, ItemStatus::Pending));
  // Letting go of the claim is the only change between the refused attempt above and the
  // successful one below; the row has been Pending all along.
  first.reset();

  auto second = claim();
  EXPECT_EQ(second.item.id, ItemId{1});
  EXPECT_NE(second.claim.token(), 0u);
  ASSERT_TRUE(sync(queue_->set_filesize(second.claim, 900)).has_value());
  ASSERT_TRUE(sync(queue_->set_downloaded(second.claim, 300)).has_value());
  EXPECT_EQ((**sync(queue_->get(ItemId{1}))).progress, (Progress{300, 900}));
}

// Two handles of one file in one process (as after a careless second opening) each track their
// own claims; a claim is only honoured by the handle that issued it.
TEST_F(QueueTest, AClaimOfAnotherHandleIsRefusedWithoutWriting) {
  add();
  auto other = test::open_queue(db_path());  // resets nothing: the item is still Pending
  auto mine = claim();
  // The row really is InProgress, so the error carries that very status. This odd pairing is how a
  // claim unknown to the handle shows itself.
  auto stranger = sync(other.set_downloaded(mine.claim, 77));
  EXPECT_EQ(stranger.error(), QueueError::item_not_in_progress(ItemId{1}, ItemStatus::InProgress));
  EXPECT_FALSE((**sync(queue_->get(ItemId{1}))).progress);
  SQLite::Database db(db_path().string(), SQLite::OPEN_READONLY);
  // Looks at the raw column, since an empty progress alone wouldn't show that the column is still
  // NULL.
  EXPECT_TRUE(db.execAndGet("SELECT downloaded FROM download WHERE id=1").isNull());
}

TEST_F(QueueTest, ACompletedItemRefusesEveryTransition) {
  add();
  {
    auto run = claim();
    ASSERT_TRUE(sync(queue_->transition(run.claim, ItemStatus::Completed)).has_value());
  }
  // The claim ended with the block above, so the refusals come from the Completed status alone.
  // The loop includes Completed itself.
  for (auto to : kAll)
    EXPECT_EQ(sync(queue_->transition(ItemId{1}, to)).error(),
              QueueError::invalid_status_transition(ItemStatus::Completed, to));
}

}  // namespace
}  // namespace download
