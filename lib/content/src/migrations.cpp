/*
 * Supplies the schema of the content table as an ordered list of SQL texts. Each text works on the
 * table as the ones before it left it, so the order of the pushes is as fixed as the texts, and a
 * new step belongs at the end.
 */
#include "content/migrations.hpp"

namespace content {

namespace {

// Written line by line. Each text must stay exactly as released: the runner keeps its checksum.
constexpr const char* kInit =
    "\n"
    "        CREATE TABLE IF NOT EXISTS content(\n"
    "            id INTEGER PRIMARY KEY NOT NULL,\n"
    "            key TEXT NOT NULL,\n"
    "            thumbnail_url TEXT,\n"
    "            url TEXT NOT NULL,\n"
    "            size INTEGER,\n"
    "            duration INTEGER,\n"
    "            last_played_time INTEGER,\n"
    "            created_at INTEGER NOT NULL,\n"
    "            modified_at INTEGER NOT NULL\n"
    "        )\n"
    "        ";

// The column allows NULL and has no default, so rows already in the table read as NULL in it.
constexpr const char* kAddAuthKey =
    "\n"
    "        ALTER TABLE content ADD COLUMN auth_key TEXT;\n"
    "        ";

constexpr const char* kAddSubtitles =
    "\n"
    "        ALTER TABLE content ADD COLUMN subtitles TEXT;\n"
    "        ";

constexpr const char* kAddUserData =
    "\n"
    "        ALTER TABLE content ADD COLUMN user_data TEXT;\n"
    "        ";

// SQLite cannot add a UNIQUE constraint to an existing table, so the rows move to a new one that
// takes over the name. For a repeated key the first row copied stays. WHERE true keeps the parser
// from reading ON CONFLICT as a join condition. Both column lists are spelled out because the new
// table orders its columns differently.
constexpr const char* kAddKeyConstraint =
    "\n"
    "        CREATE TABLE IF NOT EXISTS content_new(\n"
    "            id INTEGER PRIMARY KEY NOT NULL,\n"
    "            key TEXT NOT NULL UNIQUE,\n"
    "            thumbnail_url TEXT,\n"
    "            url TEXT NOT NULL,\n"
    "            size INTEGER,\n"
    "            duration INTEGER,\n"
    "            last_played_time INTEGER,\n"
    "            subtitles TEXT,\n"
    "            user_data TEXT,\n"
    "            auth_key TEXT,\n"
    "            created_at INTEGER NOT NULL,\n"
    "            modified_at INTEGER NOT NULL\n"
    "        );\n"
    "        INSERT INTO content_new(id, key, thumbnail_url, url, size, duration, last_played_time, "
    "subtitles, user_data, auth_key, created_at, modified_at)\n"
    "            SELECT id, key, thumbnail_url, url, size, duration, last_played_time, subtitles, user_data, "
    "auth_key, created_at, modified_at\n"
    "            FROM content\n"
    "            WHERE true\n"
    "            ON CONFLICT(key) DO NOTHING;\n"
    "        DROP TABLE content;\n"
    "        ALTER TABLE content_new RENAME TO content;\n"
    "        ";

constexpr const char* kAddFlags =
    "\n"
    "        ALTER TABLE content ADD COLUMN seekable INTEGER;\n"
    "        ALTER TABLE content ADD COLUMN disable_playback_rate INTEGER;\n"
    "        ALTER TABLE content ADD COLUMN use_bookmark_callback INTEGER;\n"
    "        ";

// The URL a record's medium was downloaded from. Rows filed before it have none.
constexpr const char* kAddMediaUrl =
    "\n"
    "        ALTER TABLE content ADD COLUMN media_url TEXT;\n"
    "        ";

}  // namespace

// Versions count from 1 in the order of the pushes: the key constraint is 5 and media_url is 7.
db_util::MigrationList content_migrations() {
  db_util::MigrationList list;
  list.push(kInit, "init");
  list.push(kAddAuthKey, "add auth_key");
  list.push(kAddSubtitles, "add subtitles");
  list.push(kAddUserData, "add user_data");
  list.push(kAddKeyConstraint, "add key constraint");
  list.push(kAddFlags, "add seekable+disable_playback_rate+use_bookmark_callback");
  list.push(kAddMediaUrl, "add media_url");
  return list;
}

}  // namespace content
