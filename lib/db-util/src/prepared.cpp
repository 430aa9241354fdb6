#include "db_util/prepared.hpp"

#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "pooled_database.hpp"

namespace db_util {

namespace detail {

namespace {

// The pooled connections alive now (the database class has no virtual member to ask). Never
// destroyed: a runtime thread may close the last connection of a pool after static destructors
// have begun at exit.
struct Registry {
  std::mutex mutex;
  std::unordered_set<const SQLite::Database*> all;
};
Registry& registry() {
  static auto* const instance = new Registry;
  return *instance;
}

}  // namespace

PooledDatabase::PooledDatabase(const std::string& name, int flags, int busy_timeout_ms)
    : SQLite::Database(name, flags, busy_timeout_ms) {
  auto& live = registry();
  std::lock_guard lock(live.mutex);
  live.all.insert(this);
}

PooledDatabase::~PooledDatabase() {
  auto& live = registry();
  std::lock_guard lock(live.mutex);
  live.all.erase(this);
}

PooledDatabase* PooledDatabase::of(SQLite::Database& db) {
  auto& live = registry();
  std::lock_guard lock(live.mutex);
  return live.all.contains(&db) ? static_cast<PooledDatabase*>(&db) : nullptr;
}

PooledDatabase::Cached& PooledDatabase::statement(std::string_view sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    Cached fresh{std::make_unique<SQLite::Statement>(*this, std::string(sql))};
    found = statements_.emplace(std::string(sql), std::move(fresh)).first;
  }
  return found->second;
}

}  // namespace detail

PreparedStatement::~PreparedStatement() {
  try {
    statement_->reset();
  } catch (...) {
    // A failed step reports its error again on reset; the caller has seen it already.
  }
  statement_->clearBindings();
  *lent_ = false;
}

void step_to_end(SQLite::Statement& statement) {
  while (statement.executeStep()) {}
}

PreparedStatement prepared(SQLite::Database& db, std::string_view sql) {
  auto* pooled = detail::PooledDatabase::of(db);
  if (!pooled) throw std::logic_error("prepared statements need a pooled connection");
  auto& cached = pooled->statement(sql);
  if (cached.lent) throw std::logic_error("prepared statement is already in use: " + std::string(sql));
  cached.lent = true;
  return PreparedStatement(*cached.statement, cached.lent);
}

}  // namespace db_util
