/*
 * Checks the connection pool from outside: opening, lending, waiting, idle closing and shutdown,
 * and with it prepared statements, typed row reads and open_database. Tests drive coroutines to
 * their end with sync, or run several at once with start. Callbacks given to run or write get a
 * SQLite::Database&, and their result or SQLite error comes back as a std::expected. Effects are
 * then checked through the pool's counters, directory listings and plain SQLite connections that
 * bypass the pool. The umask and the working directory belong to the whole process, so tests that
 * depend on them set them before creating files.
 */
#include "db_util/pool.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "db_util/open.hpp"
#include "db_util/prepared.hpp"
#include "db_util/row.hpp"
#include "log/log.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "test_support/start.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using db_util::Error;
using db_util::Pool;

// The mask drops the file type bits, so a regular file with st_mode 0100600 compares as 0600. If
// stat fails, the check is recorded and the zeroed struct gives 0.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A set, because directory iteration has no fixed order. It lists one level only, and a leftover
// -wal or -shm file shows up as an extra name.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used here. The
// streamed text is built only on failure, so error() isn't called on a successful result.
Pool connect(db_util::ConnectOptions options, db_util::PoolOptions pool = {}) {
  auto p = sync(Pool::connect(std::move(options), pool));
  EXPECT_TRUE(p.has_value()) << p.error().debug();
  return std::move(*p);
}

TEST(Pool, CreatesTheFileAndItsJournalsReadableByTheUserOnly) {
  TempDir dir;
  auto path = dir / "private.db";
  ::umask(022);
  auto pool = connect(db_util::ConnectOptions::file(path));
  // With umask 022 a file created in the usual way would be 0644, so 0600 has to come from how the
  // pool creates it.
  EXPECT_EQ(mode_of(path), 0600u);

  // The journal files appear while a connection keeps the database in WAL mode.
  auto r = sync([](Pool pool) -> awaitable<std::expected<void, Error>> {
    co_return co_await pool.run([](SQLite::Database& db) {
      db.exec("PRAGMA journal_mode = WAL");
      db.exec("CREATE TABLE t(secret TEXT); INSERT INTO t VALUES ('token')");
    });
  }(pool));
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  ASSERT_TRUE(fs::exists(dir / "private.db-wal"));
  ASSERT_TRUE(fs::exists(dir / "private.db-shm"));
  // SQLite gives the -wal and -shm files the permissions of the database file, so narrowing that
  // one file before they appear covers all three.
  EXPECT_EQ(mode_of(dir / "private.db-wal"), 0600u);
  EXPECT_EQ(mode_of(dir / "private.db-shm"), 0600u);
}

TEST(Pool, OpensExactlyThePathGivenWhateverItsCharacters) {
  TempDir dir;
  // These characters have a meaning in SQLite URIs: pasted in unescaped, ?mode=memory would open a
  // memory database and %41 would turn into A.
  auto odd = dir / "data?mode=memory&x=%41";
  auto path = odd / "content.db";
  auto options = db_util::prepare_database_path(path);
  ASSERT_TRUE(options.has_value()) << options.error().debug();
  EXPECT_FALSE(options->in_memory);
  {
    // The pool has to end before the directory is listed: closing the last connection removes the
    // -wal and -shm files, which would otherwise stand beside content.db.
    auto pool = connect(*options);
    auto r = sync(pool.run(
        [](SQLite::Database& db) { db.exec("CREATE TABLE kept(x INTEGER); INSERT INTO kept VALUES (1)"); }));
    ASSERT_TRUE(r.has_value()) << r.error().debug();
  }
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"data?mode=memory&x=%41"});
  EXPECT_EQ(names_in(odd), std::set<std::string>{"content.db"});

  // The rows are in that file, not in a memory database that vanished with the pool.
  SQLite::Database raw(path.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM kept").getInt(), 1);
}

TEST(Pool, FileNameThatLooksLikeAUriIsStillAFile) {
  TempDir dir;
  // The name must be relative to begin with "file:", as an absolute path begins with a slash.
  // Hence the change of directory.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto options = db_util::prepare_database_path("file:other.db?mode=memory");
  ASSERT_TRUE(options.has_value());
  {
    auto pool = connect(*options);
    auto r = sync(pool.run([](SQLite::Database& db) { db.exec("CREATE TABLE t(x)"); }));
    ASSERT_TRUE(r.has_value()) << r.error().debug();
  }
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file:other.db?mode=memory"});
}

TEST(Pool, MemoryDatabaseIsSharedByTheConnectionsAndWritesNoFile) {
  TempDir dir;
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto options = db_util::prepare_database_path(":memory:");
  ASSERT_TRUE(options.has_value());
  ASSERT_TRUE(options->in_memory);
  auto pool = connect(*options, {.max_connections = 3});

  auto seen = sync([](Pool pool) -> awaitable<std::expected<int, Error>> {
    // The coroutine holds this connection until it returns, so the second acquire can't be given
    // the same one and has to open another.
    auto a = co_await pool.acquire();
    if (!a) co_return std::unexpected(a.error());
    auto made = co_await a->run(
        [](SQLite::Database& db) { db.exec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2)"); });
    if (!made) co_return std::unexpected(made.error());
    auto b = co_await pool.acquire();  // a second connection while the first is lent
    if (!b) co_return std::unexpected(b.error());
    co_return co_await b->run(
        [](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM t").getInt(); });
  }(pool));
  ASSERT_TRUE(seen.has_value()) << seen.error().debug();
  // With a private memory database per connection, the second one would have failed with "no such
  // table" instead of counting both rows.
  EXPECT_EQ(*seen, 2);
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_TRUE(names_in(dir.path()).empty());

  // Another pool's memory database is a different one.
  auto other = connect(db_util::ConnectOptions::memory());
  auto r = sync(other.run([](SQLite::Database& db) { return db.tableExists("t"); }));
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
}

TEST(Pool, WaitsForAFreeConnectionAndTimesOutWhenNoneComes) {
  TempDir dir;
  // The short timeout bounds the test: the third acquire waits these 200 ms in full, because both
  // connections stay lent meanwhile.
  auto pool = connect(db_util::ConnectOptions::file(dir / "a.db"),
                      {.max_connections = 2, .acquire_timeout = std::chrono::milliseconds(200)});
  auto outcome = sync([](Pool pool) -> awaitable<std::string> {
    auto a = co_await pool.acquire();
    auto b = co_await pool.acquire();
    if (!a || !b) co_return "first two failed";
    auto c = co_await pool.acquire();
    if (c) co_return "third connection beyond the limit";
    std::string first = c.error().debug();
    // Releasing one lets the next caller in.
    { auto drop = std::move(*a); }
    // Moving the connection into a variable of an inner block gives it back at the closing brace;
    // left in a, it would stay lent until the coroutine ends.
    auto d = co_await pool.acquire();
    co_return first + (d ? " then ok" : " then " + d.error().debug());
  }(pool));
  EXPECT_EQ(outcome, "PoolTimedOut then ok");
  // Still two, so the last acquire took the returned connection instead of opening a third. Both
  // are idle because the coroutine's variables are gone.
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool.idle(), 2u);
  EXPECT_EQ(Error::pool_timed_out().to_string(), "pool timed out while waiting for an open connection");
}

TEST(Pool, IdleConnectionsAboveTheMinimumAreClosed) {
  TempDir dir;
  auto pool = connect(db_util::ConnectOptions::file(dir / "idle.db"),
                      {.max_connections = 3, .idle_timeout = std::chrono::milliseconds(20)});
  auto opened = sync([](Pool pool) -> awaitable<std::size_t> {
    auto a = co_await pool.acquire();
    auto b = co_await pool.acquire();
    auto c = co_await pool.acquire();
    // Counted while all three are lent, so each acquire had to open its own connection.
    co_return a&& b&& c ? pool.size() : 0;
  }(pool));
  EXPECT_EQ(opened, 3u);
  // Three times the idle timeout, so all three connections are past it.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  auto r = sync(pool.run([](SQLite::Database& db) { return db.execAndGet("SELECT 1").getInt(); }));
  ASSERT_TRUE(r.has_value());
  // Counted after one more call, so it doesn't matter whether idle connections are closed by a
  // timer or when the pool is next used.
  EXPECT_EQ(pool.size(), 1u) << "only the minimum stays open";
}

TEST(Pool, AbandonedStatementKeepsItsConnectionUntilItEnds) {
  TempDir dir;
  auto pool = connect(db_util::ConnectOptions::file(dir / "slow.db"), {.max_connections = 1});
  auto outcome = sync([](Pool pool) -> awaitable<std::string> {
    // The caller gives up only once the statement is running, so it is abandoned mid-way.
    runtime::CancellationToken started;
    // Copies of the token share their state, so cancelling the captured copy wakes the race
    // outside. The lambda is mutable so that its copy can be changed.
    auto statement = [started](SQLite::Database& db) mutable {
      started.cancel();
      // Keeps the connection busy well after the caller has given up, so handing it out too early
      // would show as a missing table.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      db.exec("CREATE TABLE done(x INTEGER)");
    };
    // An awaitable doesn't start until it is awaited, so nothing runs before the race is set up.
    auto slow = pool.run(std::move(statement));
    // An empty result means that the token won and the awaiting side was dropped, while the
    // statement itself runs on.
    auto r = co_await runtime::race(started, std::move(slow));
    if (r) co_return "the slow statement was not abandoned";
    // The only connection is still busy with the abandoned statement; the next caller gets it
    // once the statement has ended, and sees its effect.
    auto next = co_await pool.run([](SQLite::Database& db) { return db.tableExists("done"); });
    if (!next) co_return next.error().debug();
    co_return *next ? "ok" : "connection handed out while still in use";
  }(pool));
  EXPECT_EQ(outcome, "ok");
}

// At the end of the process the pool waits for a connection still at work, closes them all
// and leaves only the database file, which a plain reader then sees whole.
TEST(Pool, CloseWaitsForLentConnectionsAndLeavesOnlyTheDatabaseFile) {
  TempDir dir;
  const auto path = dir / "closing.db";
  auto pool = connect(db_util::ConnectOptions::file(path), {.max_connections = 3});
  auto outcome = sync([](Pool pool) -> awaitable<std::string> {
    auto made = co_await pool.write(
        [](SQLite::Database& db) { db.exec("CREATE TABLE t(x TEXT); INSERT INTO t VALUES ('first')"); });
    if (!made) co_return made.error().debug();
    // A second connection is lent and busy with a write while the pool closes.
    auto busy = [](SQLite::Database& db) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      db.exec("INSERT INTO t VALUES ('second')");
    };
    // Spawned so that it proceeds on its own while this coroutine goes on to close the pool.
    auto slow = runtime::spawn(pool.write(std::move(busy)));
    // After 20 ms the write should hold its connection and still be inside its own 100 ms sleep,
    // so close meets a connection that is lent.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // True when every connection came back within the limit. Five seconds is far above the 100 ms
    // needed, so a slow machine doesn't turn this into a timeout.
    const bool all_back = co_await pool.close(std::chrono::seconds(5));
    auto wrote = co_await slow.join();
    // Two layers: the outer one tells whether the task finished, the inner one whether its write
    // succeeded.
    if (!wrote || !*wrote) co_return "the write in progress failed";
    auto after = co_await pool.acquire();
    co_return std::string(all_back ? "all back" : "not all back") + ", then " +
        (after ? std::string("acquired") : after.error().debug());
  }(pool));
  EXPECT_EQ(outcome, "all back, then PoolClosed");
  EXPECT_EQ(pool.size(), 0u);
  // The last close moves the WAL content into the database file and removes the companions, so the
  // file can be read or copied alone.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"closing.db"});
  SQLite::Database plain(path.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(plain.execAndGet("SELECT group_concat(x, ',') FROM t").getString(), "first,second");
}

TEST(Pool, ManyTasksShareFewConnectionsWithoutLosingAWrite) {
  TempDir dir;
  auto pool = connect(db_util::ConnectOptions::file(dir / "c.db"), {.max_connections = 3});
  ASSERT_TRUE(sync(pool.run([](SQLite::Database& db) {
                db.exec("CREATE TABLE counter(n INTEGER); INSERT INTO counter VALUES (0)");
              })).has_value());

  constexpr int kTasks = 24, kEach = 10;
  std::vector<std::future<int>> tasks;
  for (int t = 0; t < kTasks; ++t) {
    // The pool is passed as a parameter, not captured: parameters are copied into the coroutine's
    // frame, while captures live in the lambda object, which is gone once this statement ends.
    tasks.push_back(start([](Pool pool) -> awaitable<int> {
      int ok = 0;
      for (int i = 0; i < kEach; ++i) {
        auto r =
            co_await pool.run([](SQLite::Database& db) { return db.exec("UPDATE counter SET n = n + 1"); });
        // exec returns the number of changed rows, so a call counts only if it updated the single
        // row.
        if (r && *r == 1) ++ok;
      }
      co_return ok;
    }(pool)));
  }
  int total = 0;
  // get() blocks until its task is done, so the counter is read after the last write.
  for (auto& t : tasks) total += t.get();
  // 24 tasks with 10 updates each make 240. The addition happens inside one UPDATE, so it needs no
  // transaction of its own.
  EXPECT_EQ(total, kTasks * kEach);
  auto n =
      sync(pool.run([](SQLite::Database& db) { return db.execAndGet("SELECT n FROM counter").getInt(); }));
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, kTasks * kEach);
  // An upper bound only, since how many connections get opened depends on how the tasks overlap.
  EXPECT_LE(pool.size(), 3u);
}

TEST(Pool, StatementFailuresAreErrorsOfTheCall) {
  TempDir dir;
  auto path = dir / "bad.db";
  { std::ofstream(path) << "this is not a database file, only some text that fills a page"; }
  // Connecting succeeds although the content is no database; the error belongs to the first call
  // that uses the file.
  auto pool = connect(db_util::ConnectOptions::file(path));

  auto corrupt =
      sync(pool.run([](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM t").getInt(); }));
  ASSERT_FALSE(corrupt.has_value());
  ASSERT_TRUE(corrupt.error().is<Error::Database>());
  EXPECT_EQ(corrupt.error().get<Error::Database>()->code, 26);  // SQLITE_NOTADB
  EXPECT_EQ(corrupt.error().to_string(), "error returned from database: (26) file is not a database");

  // A database another process holds locked: the statement gives up after the busy timeout.
  auto locked_path = dir / "locked.db";
  // Opened outside the pool, so nothing in the pool can coordinate with it; only SQLite's file
  // lock stands between the two.
  SQLite::Database holder(locked_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  holder.exec("CREATE TABLE t(x INTEGER)");
  auto options = db_util::ConnectOptions::file(locked_path);
  options.busy_timeout = std::chrono::milliseconds(50);
  auto locked_pool = connect(options);
  // Taken after the pool has connected, so the lock is met by the INSERT and not by the opening.
  holder.exec("BEGIN EXCLUSIVE");
  auto locked =
      sync(locked_pool.run([](SQLite::Database& db) { return db.exec("INSERT INTO t VALUES (1)"); }));
  holder.exec("ROLLBACK");
  ASSERT_FALSE(locked.has_value());
  ASSERT_TRUE(locked.error().is<Error::Database>());
  EXPECT_EQ(locked.error().get<Error::Database>()->code, 5);  // SQLITE_BUSY
  // A connection lost on failure would leave the pool one short, and with enough failures later
  // callers would only time out.
  EXPECT_EQ(locked_pool.idle(), 1u) << "the connection went back after the failure";
}

TEST(Pool, ConnectFailsForAPathThatCannotBeOpened) {
  TempDir dir;
  fs::create_directory(dir / "is-a-directory");
  auto r = sync(Pool::connect(db_util::ConnectOptions::file(dir / "is-a-directory"), {}));
  ASSERT_FALSE(r.has_value());

  auto readonly = dir / "ro";
  fs::create_directory(readonly);
  // Without write permission the directory can be entered and listed, but no file can be created
  // in it.
  fs::permissions(readonly, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {  // root ignores permissions
    auto denied = sync(Pool::connect(db_util::ConnectOptions::file(readonly / "x.db"), {}));
    ASSERT_FALSE(denied.has_value());
    // The refused creation is reported as an Io error, not as one of SQLite's.
    EXPECT_TRUE(denied.error().is<Error::Io>());
  }
}

TEST(Pool, FileInRollbackModeTurnsWalAndKeepsItsRows) {
  TempDir dir;
  auto path = dir / "old.db";
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode = DELETE");
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)");
    // The ids have a gap, so rows that were renumbered on the way would show.
    db.exec("INSERT INTO t(id, v) VALUES (1, 'a'), (2, 'b'), (5, 'e')");
  }
  auto pool = connect(db_util::ConnectOptions::file(path), {.max_connections = 3});
  struct Seen {
    std::string mode;
    int synchronous = -1;
    std::string rows;
  };
  auto seen = sync([](Pool pool) -> awaitable<std::expected<Seen, Error>> {
    co_return co_await pool.run([](SQLite::Database& db) {
      Seen s;
      s.mode = db.execAndGet("PRAGMA journal_mode").getString();
      s.synchronous = db.execAndGet("PRAGMA synchronous").getInt();
      SQLite::Statement q(db, "SELECT id || v FROM t ORDER BY id");
      while (q.executeStep()) s.rows += q.getColumn(0).getString() + " ";
      return s;
    });
  }(pool));
  ASSERT_TRUE(seen.has_value()) << seen.error().debug();
  // The journal mode is kept in the file, but synchronous is a setting of each connection and has
  // to be made whenever one is opened.
  EXPECT_EQ(seen->mode, "wal");
  EXPECT_EQ(seen->synchronous, 1) << "NORMAL";
  EXPECT_EQ(seen->rows, "1a 2b 5e ");
  EXPECT_FALSE(fs::exists(dir / "old.db-journal"));

  // The conversion is stored in the file: a plain connection sees WAL too.
  SQLite::Database plain(path.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(plain.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

// Transactions that read before they write are what lose out to each other in WAL mode
// (SQLite answers "database is locked" at once, whatever the busy timeout).
TEST(Pool, WritersOfOnePoolNeverFailEachOtherForTheLock) {
  TempDir dir;
  // Nearly as many connections as tasks, so the limit of the pool hardly keeps the writers apart.
  auto pool = connect(db_util::ConnectOptions::file(dir / "busy.db"), {.max_connections = 10});
  auto made = sync([](Pool pool) -> awaitable<std::expected<void, Error>> {
    co_return co_await pool.run([](SQLite::Database& db) {
      db.exec("CREATE TABLE counter(n INTEGER); INSERT INTO counter VALUES (0)");
    });
  }(pool));
  ASSERT_TRUE(made.has_value());

  constexpr int kTasks = 12, kEach = 25;
  auto task = [](Pool pool) -> awaitable<int> {
    int failed = 0;
    for (int i = 0; i < kEach; ++i) {
      auto bump = [](SQLite::Database& db) {
        // The transaction is deferred by default: the SELECT fixes a snapshot, and the UPDATE
        // fails if someone else has committed since. So pool.write has to keep these callbacks
        // from overlapping. If a statement throws, the destructor rolls back.
        SQLite::Transaction tx(db);
        const auto n = db.execAndGet("SELECT n FROM counter").getInt64();
        SQLite::Statement update(db, "UPDATE counter SET n = ?");
        update.bind(1, n + 1);
        update.exec();
        tx.commit();
      };
      if (!co_await pool.write(std::move(bump))) ++failed;
      auto read = [](SQLite::Database& db) { return db.execAndGet("SELECT n FROM counter").getInt64(); };
      // Reads go through run, not write, and are expected to succeed while another task is
      // writing.
      if (!co_await pool.run(std::move(read))) ++failed;
    }
    co_return failed;
  };
  std::vector<std::future<int>> tasks;
  for (int t = 0; t < kTasks; ++t) tasks.push_back(start(task(pool)));
  int failed = 0;
  for (auto& t : tasks) failed += t.get();
  EXPECT_EQ(failed, 0);
  auto total = sync([](Pool pool) -> awaitable<std::expected<std::int64_t, Error>> {
    co_return co_await pool.run(
        [](SQLite::Database& db) { return db.execAndGet("SELECT n FROM counter").getInt64(); });
  }(pool));
  ASSERT_TRUE(total.has_value());
  // 12 tasks with 25 increments each make 300. Two callbacks that read the same n would both store
  // n + 1, and the sum would fall short.
  EXPECT_EQ(*total, kTasks * kEach) << "no increment lost";
}

TEST(PreparedStatement, PreparedOncePerConnectionAndEndedAfterUse) {
  // One connection only, because prepared statements are kept per connection and the test compares
  // their addresses.
  auto pool = connect(db_util::ConnectOptions::memory(), {.max_connections = 1});
  auto r = sync([](Pool pool) -> awaitable<std::expected<void, Error>> {
    co_return co_await pool.run([](SQLite::Database& db) {
      db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER)");
      const char* kInsert = "INSERT INTO t(v) VALUES (?) RETURNING id";
      // Kept only to compare addresses; it doesn't own the statement.
      const SQLite::Statement* first = nullptr;
      for (int v : {10, 20}) {
        // The handle goes back at the end of each pass, which resets the statement and makes it
        // available for the next one.
        auto insert = db_util::prepared(db, kInsert);
        if (first) {
          EXPECT_EQ(&*insert, first) << "the same statement again";
        }
        first = &*insert;
        insert->bind(1, v);
        ASSERT_TRUE(insert->executeStep());  // a row back: the statement is still running
      }
      // Both inserts ended (and committed) when their statements went back.
      EXPECT_EQ(db.execAndGet("SELECT group_concat(v) FROM t").getString(), "10,20");
      {
        auto unbound = db_util::prepared(db, kInsert);
        // Runs without a bind, so a value kept from the previous use would put 20 into row 3
        // instead of NULL.
        ASSERT_TRUE(unbound->executeStep());
        EXPECT_TRUE(db.execAndGet("SELECT v FROM t WHERE id = 3").isNull()) << "values are cleared";
        // The first handle is still alive here. A second user of the same statement would reset it
        // in the middle of its rows.
        EXPECT_THROW(db_util::prepared(db, kInsert), std::logic_error) << "lent to one user at a time";
      }
    });
  }(pool));
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  SQLite::Database plain(":memory:");
  // A connection that wasn't opened by the pool has no place to keep prepared statements, so the
  // call is refused.
  EXPECT_THROW(db_util::prepared(plain, "SELECT 1"), std::logic_error);
}

// A write with RETURNING commits when it ends, after its row has been read: a deferred foreign
// key fails exactly there, as a full disk fails the commit.
TEST(PreparedStatement, AWriteWhoseCommitFailsAtItsEndIsAnErrorAndChangesNothing) {
  TempDir dir;
  auto pool = connect(db_util::ConnectOptions::file(dir / "fk.db"), {.max_connections = 1});
  // SQLite checks foreign keys only where the setting is on, and this callback doesn't turn it on,
  // so the pool's connection has to come with it.
  auto setup = sync([](Pool pool) -> awaitable<std::expected<void, Error>> {
    co_return co_await pool.run([](SQLite::Database& db) {
      db.exec(
          "CREATE TABLE parent(id INTEGER PRIMARY KEY); "
          "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED); "
          "INSERT INTO parent VALUES (1), (2); INSERT INTO child VALUES (1)");
    });
  }(pool));
  ASSERT_TRUE(setup.has_value()) << setup.error().debug();

  // Row 1 has a child pointing to it, so its removal breaks the key at commit; row 2 has none and
  // can go.
  const struct {
    std::int64_t id;
    bool commits;
  } cases[] = {{1, false}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto removed = sync([](Pool pool, std::int64_t id) -> awaitable<std::expected<std::int64_t, Error>> {
      co_return co_await pool.run([id](SQLite::Database& db) {
        auto remove = db_util::prepared(db, "DELETE FROM parent WHERE id = ? RETURNING id");
        remove->bind(1, id);
        EXPECT_TRUE(remove->executeStep()) << "the row comes back before the commit";
        // Read before the statement is stepped on, as the column belongs to the current row.
        const auto got = remove->getColumn(0).getInt64();
        // Runs the statement to its end, where it commits, so a failed commit throws inside the
        // callback and becomes the result of run. Without it the callback would return the id
        // before the commit had been tried.
        db_util::step_to_end(*remove);
        return got;
      });
    }(pool, c.id));
    // Asked in a separate call on the only connection, so it also shows that the connection is
    // usable after a failed commit.
    auto left = sync([](Pool pool, std::int64_t id) -> awaitable<std::expected<std::int64_t, Error>> {
      co_return co_await pool.run([id](SQLite::Database& db) {
        SQLite::Statement q(db, "SELECT COUNT(*) FROM parent WHERE id = ?");
        q.bind(1, id);
        q.executeStep();
        return q.getColumn(0).getInt64();
      });
    }(pool, c.id));
    ASSERT_TRUE(left.has_value()) << left.error().debug();
    if (c.commits) {
      ASSERT_TRUE(removed.has_value()) << removed.error().debug();
      EXPECT_EQ(*left, 0);
    } else {
      ASSERT_FALSE(removed.has_value()) << "the failed commit is the statement's error";
      EXPECT_NE(removed.error().to_string().find("FOREIGN KEY constraint failed"), std::string::npos)
          << removed.error().to_string();
      EXPECT_EQ(*left, 1) << "the row stays";
    }
  }
}

TEST(Row, ReadsColumnsByNameWithTypeChecks) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
  // One column for each case: INTEGER, NULL, TEXT and REAL.
  SQLite::Statement q(db, "SELECT 7 AS n, NULL AS absent, 'text' AS s, 1.5 AS r");
  ASSERT_TRUE(q.executeStep());
  db_util::Row row(q);
  EXPECT_EQ(row.i64("n").value(), 7);
  // Two layers again: the outer value says that the read worked, and the inner nullopt that the
  // column was NULL.
  EXPECT_EQ(row.optional_i64("absent").value(), std::nullopt);
  EXPECT_EQ(row.text("s").value(), "text");
  EXPECT_EQ(row.optional_text("absent").value(), std::nullopt);

  // SQLite itself would convert 'text' to the integer 0 without complaint, so the stored type has
  // to be checked before the value is read.
  EXPECT_EQ(row.i64("s").error().debug(),
            R"(ColumnDecode { column: "s", source: "mismatched types; expected INTEGER, found TEXT" })");
  EXPECT_EQ(
      row.i64("absent").error().to_string(),
      R"(error occurred while decoding column "absent": mismatched types; expected INTEGER, found NULL)");
  EXPECT_EQ(row.text("r").error().get<Error::ColumnDecode>()->message,
            "mismatched types; expected TEXT, found REAL");
  // A column that isn't in the result is a different error from one that holds NULL.
  EXPECT_EQ(row.text("missing").error().debug(), R"(ColumnNotFound("missing"))");
}

TEST(OpenDatabase, CreatesTheDirectoryMigratesAndLogsAFailedRun) {
  TempDir dir;
  // Neither nested nor deeper exists yet, so more than one level has to be created.
  auto path = dir / "nested" / "deeper" / "app.db";
  db_util::MigrationList list;
  list.push("CREATE TABLE t(x INTEGER);", "init");
  {
    auto pool = sync(db_util::open_database(path, {}, list, "test::db"));
    ASSERT_TRUE(pool.has_value()) << pool.error().debug();
    auto n = sync(pool->run(
        [](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM _migrations").getInt(); }));
    EXPECT_EQ(n.value(), 1);
  }

  db_util::MigrationList changed;
  // Still version 1 but with other text, so it clashes with the checksum stored by the first
  // opening.
  changed.push("CREATE TABLE t(x INTEGER, y INTEGER);", "init");
  // Started only now, so it holds nothing from the first, successful opening.
  logging::CaptureForTest capture;
  auto pool = sync(db_util::open_database(path, {}, changed, "test::db"));
  ASSERT_TRUE(pool.has_value()) << "a failed migration run does not stop the opening";
  auto records = capture.records("test::db", logging::Level::Error);
  ASSERT_EQ(records.size(), 1u);
  // The record carries the error in its field e and leaves the message empty, so a search has to
  // look at the field.
  EXPECT_EQ(records[0].message, "");
  EXPECT_EQ(records[0].field("e"), "Modified(1)");
}

TEST(OpenDatabase, PathErrorsStopTheOpeningWithoutALogEvent) {
  TempDir dir;
  { std::ofstream(dir / "plain-file") << "x"; }
  logging::CaptureForTest capture;
  struct Case {
    fs::path path;
    bool configuration;  // else an Io error
  };
  // In turn: a directory can't be made below a plain file, "/" names a directory and no file, and
  // the byte 0xff can't occur in valid UTF-8.
  for (const auto& c : {Case{dir / "plain-file" / "sub" / "app.db", false}, Case{"/", false},
                        Case{dir / "bad-\xff-name.db", true}}) {
    auto r = sync(db_util::open_database(c.path, {}, {}, "test::db"));
    ASSERT_FALSE(r.has_value()) << c.path;
    // Checked as a pair, so each case has to give exactly the one kind of error and not merely
    // some failure.
    EXPECT_EQ(r.error().is<Error::Configuration>(), c.configuration) << r.error().debug();
    EXPECT_EQ(r.error().is<Error::Io>(), !c.configuration) << r.error().debug();
  }
  EXPECT_TRUE(capture.records("test::db").empty());
}

TEST(OpenDatabase, BareFileNameLandsInTheWorkingDirectory) {
  TempDir dir;
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // The path has no directory part, so there is nothing to create and the name is taken relative
  // to the working directory.
  auto pool = sync(db_util::open_database("bare.db", {}, {}, "test::db"));
  ASSERT_TRUE(pool.has_value());
  // The file and, while it is open in WAL mode, its two companions.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"bare.db", "bare.db-shm", "bare.db-wal"}));
}

}  // namespace
