/*
 * Keeps the table of media records and the files behind them, and tells listeners of changes.
 * Every query is a job handed to the connection pool, and blocking file calls go to
 * runtime::spawn_blocking. The methods that change records first refuse calls made from a
 * listener, then write, and dispatch an event only once the write has succeeded. Files are matched
 * to records through local_path_from_url, and a file is unlinked only if no remaining record names
 * it and may_delete finds it below the content directory. remove_missing ties these together by
 * dropping the records whose files are gone.
 */
#include "content/manager.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "base/try.hpp"
#include "content/local_path.hpp"
#include "content/migrations.hpp"
#include "db_util/open.hpp"
#include "db_util/prepared.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "media_probe.hpp"
#include "runtime/blocking.hpp"

// GCC 12 destroys a lambda written inside a co_await expression twice; every lambda handed to an
// awaited call below is therefore named first.

namespace content {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "content::manager";
constexpr std::size_t kMaxConnections = 10;

// Logs the error and wraps it for the caller. The methods below pass it to the macro as the
// converter of pool errors, so it runs only on failure; remove_missing calls it just for the log
// line.
ContentError database_failure(db_util::Error error) {
  AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", error));
  return ContentError::database_failure(std::move(error));
}

// Binds an optional value, NULL when absent.
template <class T>
void bind_optional(SQLite::Statement& st, int index, const std::optional<T>& value) {
  if (value) st.bind(index, *value);
  else st.bind(index);
}

// Steps the statement once. An empty result means either no row or a row that did not decode; only
// the second sets `failed`, so the caller has to look at that before it trusts the result.
std::optional<ContentItem> first_item(SQLite::Statement& q, std::expected<void, db_util::Error>& failed) {
  if (!q.executeStep()) return std::nullopt;
  auto item = ContentItem::from_row(q);
  if (!item) {
    failed = std::unexpected(std::move(item.error()));
    return std::nullopt;
  }
  return std::move(*item);
}

using MaybeItem = std::expected<std::optional<ContentItem>, db_util::Error>;

// Runs `bind` before the first step and reads at most one row. The statement is local and
// finalized on return, so it is no longer open when remove commits its transaction.
MaybeItem select_one(SQLite::Database& db, const char* sql, auto bind) {
  SQLite::Statement q(db, sql);
  bind(q);
  std::expected<void, db_util::Error> failed;
  auto item = first_item(q, failed);
  if (!failed) return std::unexpected(std::move(failed.error()));
  return item;
}

// The values an upsert writes, in the column order of its statement.
struct UpsertValues {
  std::string key;
  std::optional<std::string> thumbnail_url;
  std::string url;
  // JSON text, never NULL: "[]" stands for no subtitles or no config.
  std::string subtitles;
  std::optional<std::string> user_data;
  std::optional<std::int64_t> size;
  std::optional<std::string> auth_key;
  // The three flags are empty when no config is given and are then stored as NULL, which read_item
  // turns into its defaults: true for seekable, false for the other two.
  std::optional<int> seekable;
  std::optional<int> disable_playback_rate;
  std::optional<int> use_bookmark_callback;
  std::optional<std::string> media_url;
};

// The text a URL is stored as: without its query and fragment.
std::string stored_url(url::Url url) {
  url.set_query(std::nullopt);
  url.set_fragment(std::nullopt);
  return std::string(url.href());
}

UpsertValues upsert_values(std::string key, const url::Url& media,
                           const std::optional<service_records::ItemCfg>& cfg,
                           std::optional<std::string> auth_key, std::optional<std::uint64_t> size,
                           const std::optional<url::Url>& downloaded_from) {
  UpsertValues v;
  v.key = std::move(key);
  v.url = stored_url(media);
  // When absent, media_url stays empty and is written as NULL, also over an earlier value, because
  // the update sets this column too.
  if (downloaded_from) v.media_url = stored_url(*downloaded_from);
  v.subtitles = "[]";
  if (cfg) {
    if (cfg->metadata && cfg->metadata->artwork_url)
      v.thumbnail_url = std::string(cfg->metadata->artwork_url->href());
    v.subtitles = service_records::serialize_subtitle_list(cfg->subtitles);
    if (cfg->drm && cfg->drm->user_data) v.user_data = json::to_string(*cfg->drm->user_data);
    v.seekable = cfg->seekable ? 1 : 0;
    v.disable_playback_rate = cfg->disable_playback_rate ? 1 : 0;
    v.use_bookmark_callback = cfg->use_bookmark_callback ? 1 : 0;
  }
  if (size) v.size = static_cast<std::int64_t>(*size);
  v.auth_key = std::move(auth_key);
  return v;
}

// On a key that is already there the row keeps its id, and also its duration and last_played_time,
// which the update does not name. created_at starts anew. The update takes the key from excluded,
// so the key is the one value bound only once.
constexpr const char* kUpsert =
    "INSERT INTO content (key, thumbnail_url, url, subtitles, user_data, size, auth_key, seekable, "
    "disable_playback_rate, use_bookmark_callback, media_url, created_at, modified_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, strftime('%s', 'now'), strftime('%s', 'now')) "
    "ON CONFLICT(key) DO UPDATE SET key = excluded.key, thumbnail_url = ?, url = ?, subtitles = ?, "
    "user_data = ?, size = ?, auth_key = ?, seekable = ?, disable_playback_rate = ?, "
    "use_bookmark_callback = ?, media_url = ?, created_at = excluded.created_at, "
    "modified_at = strftime('%s', 'now') RETURNING id";

// The same statement for a table without the media_url column.
constexpr const char* kUpsertWithoutMediaUrl =
    "INSERT INTO content (key, thumbnail_url, url, subtitles, user_data, size, auth_key, seekable, "
    "disable_playback_rate, use_bookmark_callback, created_at, modified_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, strftime('%s', 'now'), strftime('%s', 'now')) "
    "ON CONFLICT(key) DO UPDATE SET key = excluded.key, thumbnail_url = ?, url = ?, subtitles = ?, "
    "user_data = ?, size = ?, auth_key = ?, seekable = ?, disable_playback_rate = ?, "
    "use_bookmark_callback = ?, created_at = excluded.created_at, "
    "modified_at = strftime('%s', 'now') RETURNING id";

// Whether the table has the column of the download URL. A file whose migration of it did not run
// (the run stopped before it, or the file's migration of that number is another build's) lacks
// it; its media are filed all the same, only without the URL.
bool keeps_media_url(SQLite::Database& db) {
  SQLite::Statement q(db, "SELECT 1 FROM pragma_table_info('content') WHERE name = 'media_url'");
  return q.executeStep();
}

// Looks at the table on every call, since the statement and the number of its parameters depend on
// the media_url column.
std::int64_t run_upsert(SQLite::Database& db, const UpsertValues& v) {
  const bool with_media_url = keeps_media_url(db);
  SQLite::Statement q(db, with_media_url ? kUpsert : kUpsertWithoutMediaUrl);
  q.bind(1, v.key);
  // The columns from thumbnail_url on are bound twice: for the insert and for the update.
  const int columns = with_media_url ? 10 : 9;
  // With media_url there are 10 columns, so the rounds start at 2 and 12 and the last parameter is
  // 21; without it there are 9, the rounds start at 2 and 11 and the last is 19. A new column must
  // be added to both statements, to these counts and to the bindings in the same order.
  for (int base : {2, 2 + columns}) {
    bind_optional(q, base + 0, v.thumbnail_url);
    q.bind(base + 1, v.url);
    q.bind(base + 2, v.subtitles);
    bind_optional(q, base + 3, v.user_data);
    bind_optional(q, base + 4, v.size);
    bind_optional(q, base + 5, v.auth_key);
    bind_optional(q, base + 6, v.seekable);
    bind_optional(q, base + 7, v.disable_playback_rate);
    bind_optional(q, base + 8, v.use_bookmark_callback);
    if (with_media_url) bind_optional(q, base + 9, v.media_url);
  }
  if (!q.executeStep()) throw SQLite::Exception("upsert returned no row", 1);
  // Read before the statement is stepped on, because the column belongs to the current row.
  const std::int64_t id = q.getColumn(0).getInt64();
  db_util::step_to_end(q);  // the write is committed, or this throws
  return id;
}

// No local path and a failed stat both give an empty size, which is stored as NULL; a record can
// thus be filed for a remote URL or a file that does not exist.
std::optional<std::uint64_t> file_size(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  struct stat st{};
  if (::stat(path->c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Which of `files` a record's URL still names: by the same path or, through a link or another
// spelling of the path, the same file on disk. One read of the table answers for all of them.
std::vector<bool> files_used_by_records(SQLite::Database& db, const std::vector<fs::path>& files) {
  // The result runs parallel to `files`. The maps hold lists of indexes because two entries may be
  // the same path or links to one file, and a matching record has to mark them all.
  std::vector<bool> used(files.size(), false);
  std::unordered_map<std::string, std::vector<std::size_t>> by_path;
  std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>> by_inode;  // of the files that exist
  for (std::size_t i = 0; i < files.size(); ++i) {
    by_path[files[i].lexically_normal().native()].push_back(i);
    struct stat st{};
    // A file that does not exist has no inode to compare and can only be matched by its path.
    if (::stat(files[i].c_str(), &st) == 0) by_inode[{st.st_dev, st.st_ino}].push_back(i);
  }
  // Counts the entries not yet marked, so that the scan ends as soon as each has a record; with no
  // files at all, no row is read.
  std::size_t unused = files.size();
  auto mark = [&](const std::vector<std::size_t>& indexes) {
    for (const std::size_t i : indexes) {
      // One record can match the same entry by path and again by inode. Counting it down only the
      // first time keeps the scan from ending too early.
      if (!used[i]) --unused;
      used[i] = true;
    }
  };
  SQLite::Statement q(db, "SELECT url FROM content");
  while (unused > 0 && q.executeStep()) {
    auto other = url::Url::parse(q.getColumn(0).getString());
    // A URL that does not parse, or that names no local path, cannot name one of the files, so the
    // scan goes on with the next record.
    if (!other) continue;
    auto path = local_path_from_url(*other);
    if (!path) continue;
    if (auto same = by_path.find(path->lexically_normal().native()); same != by_path.end())
      mark(same->second);
    struct stat st{};
    // The stat of each record's file is spared when none of the files exists, as there is no inode
    // to compare it with.
    if (by_inode.empty() || ::stat(path->c_str(), &st) != 0) continue;
    if (auto same = by_inode.find({st.st_dev, st.st_ino}); same != by_inode.end()) mark(same->second);
  }
  return used;
}

// A record just deleted, and whether another record still uses its file.
struct RemovedItem {
  ContentItem item;
  bool file_in_use = false;
};

// Whether `inner` is `outer` or lies below it, component by component.
bool is_within(const fs::path& inner, const fs::path& outer) {
  // Whole components are compared, so "/a/bc" is not within "/a/b". An outer path with a trailing
  // slash ends in an empty component; the second test lets "/a/b/" still contain "/a/b/c".
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end() || (std::next(o) == outer.end() && o->empty());
}

}  // namespace

asio::awaitable<std::expected<std::shared_ptr<ContentManager>, db_util::Error>> ContentManager::create(
    fs::path path, std::optional<fs::path> content_dir) {
  auto migrations = content_migrations();
  db_util::PoolOptions options{.max_connections = kMaxConnections};
  AGENT_CO_ASSIGN_OR_RETURN(auto pool,
                            co_await db_util::open_database(path, options, std::move(migrations), kTarget));
  // The default is a "content" folder beside the database: "/data/x.db" gives "/data/content". A
  // database in memory has no such place, so without a given folder may_delete refuses every file.
  if (!content_dir && path != fs::path(":memory:")) {
    std::error_code ec;
    content_dir = fs::absolute(path, ec).parent_path() / "content";
  }
  co_return std::make_shared<ContentManager>(std::move(pool), std::move(content_dir));
}

asio::awaitable<std::expected<std::vector<ContentItem>, ContentError>> ContentManager::list() {
  auto job = [](SQLite::Database& db) -> std::expected<std::vector<ContentItem>, db_util::Error> {
    SQLite::Statement q(db, "SELECT * FROM content");
    // Taken once for the whole result, so that from_row need not look the names up for each row.
    const db_util::ColumnNames names(q);
    std::vector<ContentItem> items;
    while (q.executeStep()) {
      auto item = ContentItem::from_row(q, names);
      if (item) {
        items.push_back(std::move(*item));
        continue;
      }
      // A missing column is the table's fault and fails the list; one bad value must not
      // hide every other record, so that row alone is left out (and stays in the table).
      if (!item.error().is<db_util::Error::ColumnDecode>()) return std::unexpected(std::move(item.error()));
      AGENT_LOG_ERROR(kTarget, "unreadable record left out",
                      logging::field("id", q.getColumn("id").getInt64()),
                      logging::debug_field("e", item.error()));
    }
    return items;
  };
  AGENT_CO_ASSIGN_OR_RETURN(auto items, co_await pool_.run(std::move(job)), database_failure);
  co_return items;
}

asio::awaitable<std::expected<std::optional<ContentItem>, ContentError>> ContentManager::get(ItemId id) {
  auto job = [id](SQLite::Database& db) {
    return select_one(db, "SELECT * FROM content WHERE id = ?",
                      [id](SQLite::Statement& q) { q.bind(1, id.value()); });
  };
  AGENT_CO_ASSIGN_OR_RETURN(auto item, co_await pool_.run(std::move(job)), database_failure);
  co_return item;
}

// The text is compared exactly as given. Since stored_url drops query and fragment, a caller has
// to pass a URL without them to find what upsert wrote. If several records share the URL, one of
// them is returned.
asio::awaitable<std::expected<std::optional<ContentItem>, ContentError>> ContentManager::find_by_url(
    std::string url) {
  auto job = [url = std::move(url)](SQLite::Database& db) {
    return select_one(db, "SELECT * FROM content WHERE url = ?",
                      [&url](SQLite::Statement& q) { q.bind(1, url); });
  };
  AGENT_CO_ASSIGN_OR_RETURN(auto item, co_await pool_.run(std::move(job)), database_failure);
  co_return item;
}

asio::awaitable<std::expected<bool, ContentError>> ContentManager::names_file(std::filesystem::path file) {
  std::vector<fs::path> files;
  files.push_back(std::move(file));
  AGENT_CO_ASSIGN_OR_RETURN(auto named, co_await names_files(std::move(files)));
  // One file went in, so the result has exactly one entry.
  co_return named.front();
}

asio::awaitable<std::expected<std::vector<bool>, ContentError>> ContentManager::names_files(
    std::vector<std::filesystem::path> files) {
  auto job = [files = std::move(files)](SQLite::Database& db) { return files_used_by_records(db, files); };
  AGENT_CO_ASSIGN_OR_RETURN(auto named, co_await pool_.run(std::move(job)), database_failure);
  co_return named;
}

asio::awaitable<std::expected<void, ContentError>> ContentManager::upsert(
    std::string key, url::Url url, std::optional<service_records::ItemCfg> cfg,
    std::optional<std::string> auth_key, std::optional<url::Url> downloaded_from) {
  if (co_await listeners_.called_from_listener())
    co_return std::unexpected(ContentError::called_from_listener());
  // The path is worked out here, but the stat runs on a blocking thread, so that a slow disk does
  // not hold up the coroutine's executor.
  auto stat = [path = local_path_from_url(url)] { return file_size(path); };
  auto size = co_await runtime::spawn_blocking(std::move(stat));

  auto values = upsert_values(std::move(key), url, cfg, std::move(auth_key), size, downloaded_from);
  auto job = [values = std::move(values)](SQLite::Database& db) { return run_upsert(db, values); };
  AGENT_CO_ASSIGN_OR_RETURN(auto id, co_await pool_.write(std::move(job)), database_failure);
  // Sent for a new record and for one that replaced the values of an existing key; the statement's
  // result does not tell them apart.
  co_await dispatch_event(ContentEvent::added(ItemId(id)));
  co_return std::expected<void, ContentError>{};
}

// Sets the download URL only where none is stored. The result is false, and no event is sent, when
// the id is unknown, the URL is already set or the table has no such column.
asio::awaitable<std::expected<bool, ContentError>> ContentManager::fill_media_url(ItemId id,
                                                                                  url::Url downloaded_from) {
  if (co_await listeners_.called_from_listener())
    co_return std::unexpected(ContentError::called_from_listener());
  auto job = [id, text = stored_url(std::move(downloaded_from))](SQLite::Database& db) {
    if (!keeps_media_url(db)) return 0;
    SQLite::Statement q(db, "UPDATE content SET media_url = ? WHERE id = ? AND media_url IS NULL");
    q.bind(1, text);
    q.bind(2, id.value());
    return q.exec();
  };
  AGENT_CO_ASSIGN_OR_RETURN(auto changed, co_await pool_.write(std::move(job)), database_failure);
  if (changed == 0) co_return false;
  co_await dispatch_event(ContentEvent::updated(id));
  co_return true;
}

asio::awaitable<std::expected<void, ContentError>> ContentManager::remove(ItemId id) {
  if (co_await listeners_.called_from_listener())
    co_return std::unexpected(ContentError::called_from_listener());
  // In a transaction, so that a row that cannot be read stays instead of vanishing unreported,
  // and so that no other record can take up the file between the check and the deletion.
  auto job = [id](SQLite::Database& db) -> std::expected<std::optional<RemovedItem>, db_util::Error> {
    SQLite::Transaction tx(db);
    // SQLite carries out the whole DELETE in the first step, before it returns the row, so the
    // single step of select_one is enough.
    auto item = select_one(db, "DELETE FROM content WHERE id = ? RETURNING *",
                           [id](SQLite::Statement& q) { q.bind(1, id.value()); });
    // Leaving before the commit destroys the transaction object, which rolls back and so brings
    // the deleted row back.
    if (!item) return std::unexpected(std::move(item.error()));
    if (!*item) return std::nullopt;
    RemovedItem removed{std::move(**item)};
    auto path = local_path_from_url(removed.item.url);
    // The row is already deleted within this transaction, so the scan sees only other records and
    // the item cannot count as a user of its own file.
    removed.file_in_use = path && files_used_by_records(db, std::vector{*path}).front();
    tx.commit();
    return removed;
  };
  auto removed = co_await pool_.write(std::move(job));
  if (!removed) co_return std::unexpected(database_failure(std::move(removed.error())));
  if (!*removed) co_return std::unexpected(ContentError::item_not_found(id));

  const auto& [item, file_in_use] = **removed;
  // local_path_from_url also gives a path for other schemes on a local host. Only a file URL may
  // lead to a deletion; for the others just the record goes.
  if (item.url.scheme() == "file" && !file_in_use) {
    auto path = local_path_from_url(item.url);
    if (path && may_delete(*path)) {
      auto unlink = [file = *path] { ::unlink(file.c_str()); };  // failures are of no interest
      co_await runtime::spawn_blocking(std::move(unlink));
    }
  }
  // Sent after the unlink attempt, so listeners hear of the removal when the file has been dealt
  // with, whether or not it was deleted.
  co_await dispatch_event(ContentEvent::removed(id));
  co_return std::expected<void, ContentError>{};
}

// Also moves modified_at forward, which set_duration does not do.
asio::awaitable<std::expected<void, ContentError>> ContentManager::set_last_played_time(ItemId id,
                                                                                        Duration position) {
  return store_time(id, position,
                    "UPDATE content SET last_played_time = ?, "
                    "modified_at = strftime('%s', 'now') WHERE id = ?");
}

asio::awaitable<std::expected<void, ContentError>> ContentManager::set_duration(ItemId id,
                                                                                Duration duration) {
  return store_time(id, duration, "UPDATE content SET duration = ? WHERE id = ?");
}

// Shared by the two setters. `update` must take the value as its first parameter and the id as its
// second. Only the pointer is kept while the job waits, so it has to be a string literal or live
// as long.
asio::awaitable<std::expected<void, ContentError>> ContentManager::store_time(ItemId id, Duration value,
                                                                              const char* update) {
  if (co_await listeners_.called_from_listener())
    co_return std::unexpected(ContentError::called_from_listener());
  auto micros = to_stored_micros(value);
  // An unstorable value is refused before the database is touched, so the old one stays.
  if (!micros) co_return std::unexpected(ContentError::duration_out_of_range(value.secs));
  auto job = [id, micros = *micros, update](SQLite::Database& db) {
    SQLite::Statement q(db, update);
    q.bind(1, micros);
    q.bind(2, id.value());
    return q.exec();
  };
  AGENT_CO_ASSIGN_OR_RETURN(auto changed, co_await pool_.write(std::move(job)), database_failure);
  // The update goes by id, so a count of 0 means there is no such record. Storing the same value
  // again still counts as a changed row.
  if (changed != 1) co_return std::unexpected(ContentError::item_not_found(id));
  co_await dispatch_event(ContentEvent::updated(id));
  co_return std::expected<void, ContentError>{};
}

namespace {

// A record's id and the local file its URL names.
struct RecordFile {
  ItemId id;
  fs::path path;
};

// The records whose URL names a local file. Only the URL is read: a row whose other columns do
// not decode is checked all the same (and stays, since its removal cannot read it).
std::vector<RecordFile> record_files(SQLite::Database& db) {
  SQLite::Statement q(db, "SELECT id, url FROM content");
  std::vector<RecordFile> files;
  while (q.executeStep()) {
    auto parsed = url::Url::parse(q.getColumn(1).getString());
    if (!parsed) continue;
    if (auto path = local_path_from_url(*parsed)) files.push_back({ItemId(q.getColumn(0).getInt64()), *path});
  }
  return files;
}

}  // namespace

asio::awaitable<void> ContentManager::remove_missing() {
  auto read = [](SQLite::Database& db) { return record_files(db); };
  // The file checks and removals come after this job has returned its list, so no connection is
  // held while the disk is read.
  auto files = co_await pool_.run(std::move(read));
  if (!files) {
    database_failure(std::move(files.error()));  // logs
    co_return;
  }
  // One job checks every file: a library of thousands starts in the time one read of its
  // folder takes.
  auto probe_all = [files = std::move(*files)]() mutable {
    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (const auto& file : files) paths.push_back(file.path);
    // The paths are copies in the order of `files`, so moving `files` out does not disturb the
    // probe, and found[i] below belongs to checked[i].
    return std::pair(std::move(files), probe_media_files(paths));
  };
  const auto [checked, found] = co_await runtime::spawn_blocking(std::move(probe_all));
  for (std::size_t i = 0; i < checked.size(); ++i) {
    const auto& file = checked[i];
    if (found[i].state == MediaFile::Present) continue;
    // A file whose state could not be determined is not taken for a missing one; its record is
    // kept and the reason logged.
    if (found[i].state == MediaFile::Unknown) {
      AGENT_LOG_WARN(kTarget, "media file not checked; record kept", logging::field("id", file.id.value()),
                     logging::field("path", file.path.string()),
                     logging::field("e", std::strerror(found[i].error)));
      continue;
    }
    // Goes through remove, so each dropped record gets its own transaction and event. An error is
    // logged and the loop carries on with the next file.
    auto removed = co_await remove(file.id);
    if (!removed) AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", removed.error()));
  }
}

asio::awaitable<EventListenerId> ContentManager::add_listener(Listener listener) {
  auto id = co_await listeners_.subscribe(std::move(listener));
  if (id) co_return *id;
  AGENT_LOG_ERROR(kTarget, "listener not added", logging::debug_field("e", id.error()));
  // The caller gets no error, only a default id; the cause is in the log.
  co_return EventListenerId{};
}

asio::awaitable<std::expected<void, ContentError>> ContentManager::remove_listener(EventListenerId id) {
  auto removed = co_await listeners_.unsubscribe(id);
  if (removed) co_return std::expected<void, ContentError>{};
  if (removed.error().is<runtime::ListenerError::NotFound>())
    co_return std::unexpected(ContentError::event_listener_not_found(id));
  // Any error other than NotFound is reported as a call from a listener.
  co_return std::unexpected(ContentError::called_from_listener());
}

// The methods above await this, so they return to their caller only after the dispatch has
// finished.
asio::awaitable<void> ContentManager::dispatch_event(ContentEvent event) {
  co_await listeners_.dispatch(std::move(event));
}

// Decides whether remove may unlink a file. Whatever cannot be determined counts as no: no content
// directory, a path that ends in a slash, or a directory that cannot be resolved.
bool ContentManager::may_delete(const fs::path& path) const {
  if (!content_dir_ || !path.has_filename()) return false;
  std::error_code ec;
  auto dir = fs::weakly_canonical(*content_dir_, ec);
  if (ec) return false;
  // Links and ".." are resolved first, so "/data/content/../x.db" is judged by "/data" and refused
  // for the directory "/data/content". Only the parent is resolved, because unlink removes a link
  // itself and not the file it points to.
  auto parent = fs::weakly_canonical(path.parent_path(), ec);
  if (ec) return false;
  auto name = path.filename();
  // has_filename accepts these two, but they name directories, and the parent checked here would
  // not be the place they lead to.
  if (name == "." || name == "..") return false;
  return is_within(parent, dir);
}

}  // namespace content
