#include "db_util/pool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/try.hpp"
#include "pooled_database.hpp"
#include "runtime/mutex.hpp"
#include "runtime/time.hpp"
#include "sqlite_error.hpp"

namespace db_util {

ConnectOptions ConnectOptions::file(std::filesystem::path path) {
  ConnectOptions o;
  o.path = std::move(path);
  return o;
}

ConnectOptions ConnectOptions::memory() {
  ConnectOptions o;
  o.in_memory = true;
  return o;
}

namespace detail {

Error error_from_exception(const std::exception& e) {
  if (auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e)) return from_sqlite(*sqlite);
  return Error::database(1, 1, e.what());
}

namespace {

using Clock = std::chrono::steady_clock;

struct Slot {
  std::unique_ptr<PooledDatabase> db;
  Clock::time_point created;
  Clock::time_point last_used;
};

// Database files hold access tokens: create them for the user only. SQLite gives its journal,
// -wal and -shm files the mode of the database file.
std::expected<void, Error> create_private_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(
        Error::io(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno))));
  }
  ::close(fd);
  return {};
}

// WAL lets readers run beside the one writer; NORMAL syncs at checkpoints only. Converting a
// file from rollback mode needs it to be the only connection; the pool's first connection is.
// A file that cannot be read as a database keeps failing where it did: at its first statement.
void use_write_ahead_log(SQLite::Database& db, int checkpoint_pages) {
  try {
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec(fmt::format("PRAGMA wal_autocheckpoint = {}", checkpoint_pages));
  } catch (const SQLite::Exception&) {}
}

std::string memory_name() {
  static std::atomic<unsigned long> counter{0};
  // The memdb VFS shares a database between connections that name it with a leading "/".
  return fmt::format("file:/db-util-memory-{}-{}?vfs=memdb", ::getpid(), ++counter);
}

}  // namespace

class PoolState : public std::enable_shared_from_this<PoolState> {
 public:
  PoolState(ConnectOptions connect, PoolOptions options)
      : connect_(std::move(connect)),
        options_(options),
        permits_(options.max_connections),
        writer_lane_(1),
        memory_name_(connect_.in_memory ? memory_name() : std::string()) {}

  const PoolOptions& options() const { return options_; }

  // Blocking.
  std::expected<Slot, Error> open_slot() {
    try {
      int flags = SQLite::OPEN_READWRITE;
      std::string name;
      if (connect_.in_memory) {
        flags |= SQLite::OPEN_CREATE | SQLite::OPEN_URI;
        name = memory_name_;
      } else {
        if (connect_.create_if_missing) {
          flags |= SQLite::OPEN_CREATE;
          if (auto made = create_private_file(connect_.path); !made) return std::unexpected(made.error());
        }
        name = connect_.path.string();
      }
      auto db =
          std::make_unique<PooledDatabase>(name, flags, static_cast<int>(connect_.busy_timeout.count()));
      if (connect_.foreign_keys) db->exec("PRAGMA foreign_keys = ON");
      if (connect_.write_ahead_log && !connect_.in_memory)
        use_write_ahead_log(*db, options_.wal_checkpoint_pages);
      auto now = Clock::now();
      return Slot{std::move(db), now, now};
    } catch (const std::exception& e) {
      return std::unexpected(error_from_exception(e));
    }
  }

  void add_idle(Slot slot) {
    std::lock_guard lock(mutex_);
    ++open_;
    idle_.push_back(std::move(slot));
  }

  boost::asio::awaitable<std::expected<Connection, Error>> acquire() {
    if (closed_) co_return std::unexpected(Error::pool_closed());
    // A free permit and an idle connection need no timer and no hop.
    if (auto permit = permits_.try_acquire()) {
      if (auto slot = take_idle()) co_return lend(std::move(*slot), std::move(*permit));
      co_return co_await open_and_lend(std::move(*permit));
    }
    auto permit = co_await runtime::timeout(options_.acquire_timeout, permits_.acquire());
    if (!permit) co_return std::unexpected(Error::pool_timed_out());
    if (closed_) co_return std::unexpected(Error::pool_closed());
    if (auto slot = take_idle()) co_return lend(std::move(*slot), std::move(*permit));
    co_return co_await open_and_lend(std::move(*permit));
  }

  // Takes every permit, so that each lent connection has come back, then closes the idle ones.
  // A connection still lent when `limit` runs out is closed when it comes back.
  boost::asio::awaitable<bool> close(std::chrono::steady_clock::duration limit) {
    closed_ = true;
    const auto deadline = Clock::now() + limit;
    std::vector<runtime::SemaphorePermit> held;
    bool all_back = true;
    for (std::size_t i = 0; i < options_.max_connections; ++i) {
      const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
      auto permit = co_await runtime::timeout(left, permits_.acquire());
      if (!permit) {
        all_back = false;
        break;
      }
      held.push_back(std::move(*permit));
    }
    std::deque<Slot> closing;
    {
      std::lock_guard lock(mutex_);
      closing.swap(idle_);
      open_ -= closing.size();
    }
    // The last connection of a file checkpoints its write-ahead log and removes it: blocking.
    auto close_all = [closing = std::move(closing)]() mutable { closing.clear(); };
    co_await runtime::spawn_blocking(std::move(close_all));
    co_return all_back;
  }

  boost::asio::awaitable<std::expected<std::shared_ptr<void>, Error>> acquire_writer_lane() {
    if (auto permit = writer_lane_.try_acquire())
      co_return std::make_shared<runtime::SemaphorePermit>(std::move(*permit));
    auto permit = co_await runtime::timeout(options_.acquire_timeout, writer_lane_.acquire());
    if (!permit) co_return std::unexpected(Error::pool_timed_out());
    co_return std::make_shared<runtime::SemaphorePermit>(std::move(*permit));
  }

  boost::asio::awaitable<std::expected<Connection, Error>> open_and_lend(runtime::SemaphorePermit permit) {
    auto self = shared_from_this();
    auto open = [self] { return self->open_slot(); };
    AGENT_CO_ASSIGN_OR_RETURN(auto opened, co_await runtime::spawn_blocking(std::move(open)));
    {
      std::lock_guard lock(mutex_);
      ++open_;
    }
    co_return lend(std::move(opened), std::move(permit));
  }

  void give_back(Slot slot) {
    std::unique_ptr<PooledDatabase> retired;
    {
      std::lock_guard lock(mutex_);
      auto now = Clock::now();
      if (closed_ || (open_ > options_.min_connections && now - slot.created >= options_.max_lifetime)) {
        --open_;
        retired = std::move(slot.db);
      } else {
        slot.last_used = now;
        idle_.push_back(std::move(slot));
      }
    }
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return open_;
  }

  std::size_t idle() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
  }

 private:
  class LeaseImpl final : public Lease {
   public:
    LeaseImpl(std::shared_ptr<PoolState> pool, Slot slot, runtime::SemaphorePermit permit)
        : permit_(std::move(permit)), pool_(std::move(pool)), slot_(std::move(slot)) {}
    // The connection is back in the pool before the permit passes to the next waiter.
    ~LeaseImpl() override { pool_->give_back(std::move(slot_)); }
    SQLite::Database& database() override { return *slot_.db; }

   private:
    runtime::SemaphorePermit permit_;
    std::shared_ptr<PoolState> pool_;
    Slot slot_;
  };

  Connection lend(Slot slot, runtime::SemaphorePermit permit) {
    return Connection(std::make_shared<LeaseImpl>(shared_from_this(), std::move(slot), std::move(permit)));
  }

  // Most recently used first; idle connections above the minimum that waited too long, or grew
  // too old, are closed on the way.
  std::optional<Slot> take_idle() {
    std::vector<std::unique_ptr<PooledDatabase>> retired;
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    while (!idle_.empty()) {
      Slot slot = std::move(idle_.back());
      idle_.pop_back();
      bool stale =
          now - slot.last_used >= options_.idle_timeout || now - slot.created >= options_.max_lifetime;
      if (stale && open_ > options_.min_connections) {
        --open_;
        retired.push_back(std::move(slot.db));
        continue;
      }
      return slot;
    }
    return std::nullopt;
  }

  ConnectOptions connect_;
  PoolOptions options_;
  runtime::Semaphore permits_;
  runtime::Semaphore writer_lane_;
  std::string memory_name_;
  std::atomic<bool> closed_{false};
  mutable std::mutex mutex_;
  std::size_t open_ = 0;
  std::deque<Slot> idle_;
};

}  // namespace detail

boost::asio::awaitable<std::expected<Pool, Error>> Pool::connect(ConnectOptions connect,
                                                                 PoolOptions options) {
  if (options.max_connections == 0) options.max_connections = 1;
  if (options.min_connections > options.max_connections) options.min_connections = options.max_connections;
  auto state = std::make_shared<detail::PoolState>(std::move(connect), options);
  // Named first: GCC 12 destroys a temporary lambda inside a co_await expression twice.
  auto open = [state] { return state->open_slot(); };
  AGENT_CO_ASSIGN_OR_RETURN(auto first, co_await runtime::spawn_blocking(std::move(open)));
  state->add_idle(std::move(first));
  co_return Pool(std::move(state));
}

boost::asio::awaitable<std::expected<Connection, Error>> Pool::acquire() const {
  auto state = state_;  // the pool outlives this wait even if the handle goes away
  co_return co_await state->acquire();
}

boost::asio::awaitable<std::expected<std::shared_ptr<void>, Error>> Pool::acquire_writer_lane() const {
  auto state = state_;
  co_return co_await state->acquire_writer_lane();
}

boost::asio::awaitable<bool> Pool::close(std::chrono::steady_clock::duration limit) const {
  auto state = state_;
  co_return co_await state->close(limit);
}

std::size_t Pool::size() const { return state_->size(); }
std::size_t Pool::idle() const { return state_->idle(); }
const PoolOptions& Pool::options() const { return state_->options(); }

}  // namespace db_util
