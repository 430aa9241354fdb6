/*
 * Lists the schema steps of the download table in the order they must run. The first creates the
 * table and the second rebuilds it with AUTOINCREMENT, so that the id of a removed row is not
 * given out again.
 */
#include "download/migrations.hpp"

namespace download {

namespace {

// Each text must stay exactly as released: the runner keeps its checksum.
constexpr const char* kInitMigration = R"(
        CREATE TABLE IF NOT EXISTS download(
            id INTEGER PRIMARY KEY NOT NULL,
            url TEXT NOT NULL,
            path TEXT,
            metadata TEXT NOT NULL,
            status TEXT NOT NULL,
            downloaded INTEGER,
            filesize INTEGER,
            created_at INTEGER NOT NULL
        )
        )";

// SQLite cannot add AUTOINCREMENT to an existing table, so the rows are copied, with their ids,
// into a new one. The old table must be dropped before the rename can take its name. The rename
// also moves the id counter to the name download, under which last_issued_id looks it up.
constexpr const char* kAutoincrementMigration = R"(
        CREATE TABLE IF NOT EXISTS download_new(
            id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
            url TEXT NOT NULL,
            path TEXT,
            metadata TEXT NOT NULL,
            status TEXT NOT NULL,
            downloaded INTEGER,
            filesize INTEGER,
            created_at INTEGER NOT NULL
        );
        INSERT INTO download_new(id, url, path, metadata, status, downloaded, filesize, created_at)
            SELECT id, url, path, metadata, status, downloaded, filesize, created_at
            FROM download;
        DROP TABLE download;
        ALTER TABLE download_new RENAME TO download;
        )";

}  // namespace

db_util::MigrationList queue_migrations() {
  // New steps belong at the end: the second one already reads the table that the first creates.
  db_util::MigrationList list;
  list.push(kInitMigration, "init");
  list.push(kAutoincrementMigration, "add AUTOINCREMENT");
  return list;
}

}  // namespace download
