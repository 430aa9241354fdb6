#pragma once

// A pool of SQLite connections for one database file, used from coroutines.
//
//   auto pool = co_await db_util::Pool::connect(db_util::ConnectOptions::file(path),
//                                               db_util::PoolOptions{.max_connections = 1});
//   auto n = co_await pool->run([](SQLite::Database& db) {
//     return db.exec("UPDATE download SET status = 'Pending'");
//   });  // std::expected<int, db_util::Error>
//
// Connections are handed out first come, first served; a caller waits at most
// PoolOptions::acquire_timeout for one and then gets Error::PoolTimedOut. Statements are
// blocking, so they run on the runtime's blocking pool through Connection::run / Pool::run.
// Jobs that write go through Pool::write, which lets one of them at a time take SQLite's write
// lock, so the pool's own connections never fail each other with "database is locked".
// A file database runs in WAL mode with synchronous=NORMAL: readers never wait for the writer,
// a commit costs no fsync, and every committed row survives a killed process (a power loss may
// roll back the last commits). A file still in rollback mode is converted when it is opened.
// With GCC 12, name a capturing lambda before handing it to run() inside a co_await expression
// (`auto job = [v] (SQLite::Database& db) {...}; co_await pool.run(std::move(job));`): the
// compiler destroys such a temporary twice.

#include <chrono>
#include <cstddef>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <boost/asio/awaitable.hpp>

#include "base/try.hpp"
#include "db_util/error.hpp"
#include "runtime/blocking.hpp"

namespace db_util {

// How each connection of a pool is opened.
struct ConnectOptions {
  // The database file. It is opened as exactly this path: no URI syntax, no "?" parameters and
  // no percent-decoding apply, whatever characters it holds.
  std::filesystem::path path;
  // A database in memory shared by all connections of the pool, gone with the pool's last
  // connection. `path` is ignored.
  bool in_memory = false;
  // Create the file when it does not exist (readable and writable by the user only).
  bool create_if_missing = true;
  // How long a statement that finds the database locked keeps retrying.
  std::chrono::milliseconds busy_timeout{5000};
  bool foreign_keys = true;
  // WAL journal with synchronous=NORMAL (file databases only).
  bool write_ahead_log = true;

  static ConnectOptions file(std::filesystem::path path);
  static ConnectOptions memory();
};

struct PoolOptions {
  std::size_t max_connections = 10;
  // Never closed for idleness or age while no more than this many are open.
  std::size_t min_connections = 1;
  std::chrono::steady_clock::duration acquire_timeout = std::chrono::seconds(30);
  // An idle connection above the minimum is closed after this long unused.
  std::chrono::steady_clock::duration idle_timeout = std::chrono::minutes(10);
  // A connection above the minimum is retired once it is this old.
  std::chrono::steady_clock::duration max_lifetime = std::chrono::minutes(30);
  // With a write-ahead log: each connection copies the log into the database, with a sync
  // before and after, once the log holds this many pages (SQLite's default is 1000). Each
  // commit adds at least one page.
  int wal_checkpoint_pages = 1000;
};

namespace detail {

class PoolState;

// One lent connection; it goes back to its pool when the last reference is dropped.
class Lease {
 public:
  virtual ~Lease() = default;
  virtual SQLite::Database& database() = 0;
};

Error error_from_exception(const std::exception& e);

template <class T>
struct Flatten {
  using type = T;
};
template <class T>
struct Flatten<std::expected<T, Error>> {
  using type = T;
};

// Calls f(db); a thrown SQLite error becomes the Error of the result.
template <class F, class R = typename Flatten<std::invoke_result_t<F&, SQLite::Database&>>::type>
[[nodiscard]] std::expected<R, Error> invoke_catching(F& f, SQLite::Database& db) {
  using Raw = std::invoke_result_t<F&, SQLite::Database&>;
  try {
    if constexpr (std::is_same_v<Raw, std::expected<R, Error>>) {
      return f(db);
    } else if constexpr (std::is_void_v<Raw>) {
      f(db);
      return {};
    } else {
      return f(db);
    }
  } catch (const std::exception& e) {
    return std::unexpected(error_from_exception(e));
  }
}

}  // namespace detail

// A connection taken from a pool; movable, returned to the pool when destroyed.
class Connection {
 public:
  explicit Connection(std::shared_ptr<detail::Lease> lease) : lease_(std::move(lease)) {}

  // Runs f(SQLite::Database&) on the blocking pool. f may return a value, void, or
  // std::expected<T, Error>; the result is std::expected<T, Error>, with SQLite's exceptions
  // turned into errors. f runs to its end even when the awaiting task is cancelled, so it must
  // own what it uses (capture by value); the connection stays lent until f has finished.
  template <class F>
  auto run(F f) -> boost::asio::awaitable<
      std::expected<typename detail::Flatten<std::invoke_result_t<F&, SQLite::Database&>>::type, Error>> {
    // Named first: GCC 12 destroys a temporary lambda inside a co_await expression twice.
    auto job = [lease = lease_, f = std::move(f)]() mutable {
      auto result = detail::invoke_catching(f, lease->database());
      lease.reset();  // before the caller resumes: the connection then goes back with its Connection
      return result;
    };
    co_return co_await runtime::spawn_blocking(std::move(job));
  }

  // Direct access for code that is already on a blocking thread.
  SQLite::Database& database() { return lease_->database(); }

 private:
  std::shared_ptr<detail::Lease> lease_;
};

// A handle to a pool; copies share the pool, which closes its connections once the last handle
// and the last lent connection are gone.
class Pool {
 public:
  // Opens the first connection (on the blocking pool) and returns the pool.
  static boost::asio::awaitable<std::expected<Pool, Error>> connect(ConnectOptions connect,
                                                                    PoolOptions options);

  // Waits first come, first served for a free connection, opening a new one while fewer than
  // max_connections are open; Error::PoolTimedOut after acquire_timeout.
  boost::asio::awaitable<std::expected<Connection, Error>> acquire() const;

  // acquire() then Connection::run(f); the connection goes back when f has finished.
  template <class F>
  auto run(F f) const -> boost::asio::awaitable<
      std::expected<typename detail::Flatten<std::invoke_result_t<F&, SQLite::Database&>>::type, Error>> {
    AGENT_CO_ASSIGN_OR_RETURN(auto conn, co_await acquire());
    co_return co_await conn.run(std::move(f));
  }

  // Like run(), for a job that writes: it waits (first come, first served, within
  // acquire_timeout) for the pool's writer lane before it takes a connection, so writers of this
  // pool never contend for SQLite's write lock. f may use its own transaction.
  template <class F>
  auto write(F f) const -> boost::asio::awaitable<
      std::expected<typename detail::Flatten<std::invoke_result_t<F&, SQLite::Database&>>::type, Error>> {
    auto lane = co_await acquire_writer_lane();
    if (!lane) co_return std::unexpected(std::move(lane.error()));
    AGENT_CO_ASSIGN_OR_RETURN(auto conn, co_await acquire());
    // The lane travels with the job: it is released only once the statements have ended.
    auto job = [f = std::move(f), lane = std::move(*lane)](SQLite::Database& db) mutable {
      auto result = detail::invoke_catching(f, db);
      lane.reset();
      return result;
    };
    co_return co_await conn.run(std::move(job));
  }

  // For the end of the process: from now on every acquire fails with Error::PoolClosed; waits
  // at most `limit` for the lent connections to come back, then closes them all, so that a file
  // database's write-ahead log is copied into it and removed. False when some connection was
  // still lent at the limit (it closes when it comes back).
  boost::asio::awaitable<bool> close(std::chrono::steady_clock::duration limit) const;

  // Connections open right now (idle and lent).
  std::size_t size() const;
  std::size_t idle() const;
  const PoolOptions& options() const;

 private:
  explicit Pool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}
  boost::asio::awaitable<std::expected<std::shared_ptr<void>, Error>> acquire_writer_lane() const;
  std::shared_ptr<detail::PoolState> state_;
};

}  // namespace db_util
