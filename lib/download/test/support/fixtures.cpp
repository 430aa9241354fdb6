/*
 * Test helpers that parse URLs and go around the queue to plant raw download rows and read a
 * stored status back.
 */
#include "support/fixtures.hpp"

#include <SQLiteCpp/Statement.h>

namespace download::test {

url::Url parse_url(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) throw std::runtime_error("bad test URL");
  return std::move(*parsed);
}

void insert_raw(SQLite::Database& db, const RawRow& row) {
  SQLite::Statement insert(db,
                           "INSERT INTO download (id, url, path, metadata, status, downloaded, "
                           "filesize, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, row.id);
  insert.bind(2, row.url);
  // An absent optional is bound as NULL, so the queue reads a missing value and not an empty text
  // or zero; the two counts below work the same way.
  if (row.path) insert.bind(3, *row.path);
  else insert.bind(3);
  insert.bind(4, row.metadata);
  insert.bind(5, row.status);
  if (row.downloaded) insert.bind(6, *row.downloaded);
  else insert.bind(6);
  if (row.filesize) insert.bind(7, *row.filesize);
  else insert.bind(7);
  insert.bind(8, row.created_at);
  insert.exec();
}

std::string status_of(const std::filesystem::path& db_path, std::int64_t id) {
  // Waits like the agent's own connections: a closing WAL connection briefly locks the file.
  SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY, 5000);
  SQLite::Statement select(db, "SELECT status FROM download WHERE id=?");
  select.bind(1, id);
  // Not the name of a status, so a missing row can't pass for an expected one in a comparison.
  if (!select.executeStep()) return "<none>";
  return select.getColumn(0).getString();
}

}  // namespace download::test
