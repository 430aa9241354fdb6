#pragma once

// A connection of a pool: the database with the statements prepared on it.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace db_util::detail {

class PooledDatabase final : public SQLite::Database {
 public:
  PooledDatabase(const std::string& name, int flags, int busy_timeout_ms);
  ~PooledDatabase();
  PooledDatabase(const PooledDatabase&) = delete;
  PooledDatabase& operator=(const PooledDatabase&) = delete;

  // The pooled connection behind `db`, or null for a connection opened elsewhere.
  static PooledDatabase* of(SQLite::Database& db);

  struct Cached {
    std::unique_ptr<SQLite::Statement> statement;
    bool lent = false;
  };

  Cached& statement(std::string_view sql);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Declared after the base: destroyed before the connection closes.
  std::unordered_map<std::string, Cached, Hash, std::equal_to<>> statements_;
};

}  // namespace db_util::detail
