/*
 * Stores the download queue in SQLite and guards the writes of running downloads with claims.
 * Every operation is a job run on the pool's connection, and flatten merges the pool's error with
 * the job's own. claim_next marks the oldest free Pending item InProgress and issues a token;
 * writes made through that claim first check, under the claim table's mutex, that the token is
 * still current. Requests by plain id, such as remove and the first transition, skip that check,
 * and a worker learns of them from the error of its next write.
 */
#include "download/queue.hpp"

#include <mutex>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "claim_table.hpp"
#include "db_util/open.hpp"
#include "db_util/prepared.hpp"
#include "db_util/row.hpp"
#include "download/migrations.hpp"

namespace download {

namespace {

constexpr const char* kLogTarget = "download::queue";

template <class T>
using QueueResult = std::expected<T, QueueError>;

// Joins the pool's error and the operation's own result into one.
template <class T>
QueueResult<T> flatten(std::expected<QueueResult<T>, db_util::Error> r) {
  // The outer error comes from the pool and becomes a database failure; the inner result already
  // carries a QueueError and passes unchanged.
  if (!r) return std::unexpected(QueueError::database_failure(std::move(r.error())));
  return std::move(*r);
}

QueueError decode_failure(db_util::Error e) { return QueueError::database_failure(std::move(e)); }

// The path's bytes as UTF-8 text. A path that is not UTF-8 (a downloads folder named in
// another encoding) is stored as it decodes, and the stored text is only ever read back as it
// stands.
std::string path_text(const std::filesystem::path& path) { return base::decode_utf8_lossy(path.native()); }

// SQLite integers are signed 64-bit, so values up to 2^63 - 1 are kept exactly and larger ones
// would turn negative.
std::int64_t as_sql(std::uint64_t bytes) { return static_cast<std::int64_t>(bytes); }

// The status of the row `id`, or none.
QueueResult<ItemStatus> status_of(SQLite::Statement& statement) {
  // The statement must already stand on a row that has a status column, from a SELECT * or a
  // RETURNING clause.
  db_util::Row row(statement);
  AGENT_ASSIGN_OR_RETURN(auto text, row.text("status"), decode_failure);
  // A status text that the program does not know counts as a database failure, not as a missing
  // item.
  auto status = parse_item_status(text);
  if (!status)
    return std::unexpected(decode_failure(db_util::Error::column_decode("status", status.error())));
  return *status;
}

QueueResult<std::optional<ItemStatus>> read_status(SQLite::Database& db, ItemId id) {
  auto select = db_util::prepared(db, "SELECT * FROM download WHERE id=?");
  select->bind(1, id.value);
  // An empty optional means that there is no such row, which callers keep apart from a failed
  // read.
  if (!select->executeStep()) return std::optional<ItemStatus>{};
  AGENT_ASSIGN_OR_RETURN(auto status, status_of(*select));
  return std::optional<ItemStatus>{status};
}

// What a write through a claim that is no longer the item's current one reports.
QueueError stale_claim(SQLite::Database& db, ItemId id) {
  // A failed read is reported first, then a missing row, then the status the row has now. That
  // status can itself be InProgress if the item has been claimed anew since.
  auto status = read_status(db, id);
  if (!status) return status.error();
  if (!*status) return QueueError::item_not_found(id);
  return QueueError::item_not_in_progress(id, **status);
}

QueueResult<void> checked_transition(SQLite::Database& db, ItemId id, ItemStatus to) {
  AGENT_ASSIGN_OR_RETURN(auto from, read_status(db, id));
  if (!from) return std::unexpected(QueueError::item_not_found(id));
  // Checked before anything is written, so a refused move leaves the row as it was and the error
  // names both states.
  if (!transition_allowed(*from, to))
    return std::unexpected(QueueError::invalid_status_transition(*from, to));
  auto update = db_util::prepared(db, "UPDATE download SET status=? WHERE id=? AND status=?");
  update->bind(1, std::string(to_string(to)));
  update->bind(2, id.value);
  // The old status is part of the condition, so only a row that still has the status just checked
  // is changed. A move from Paused to Pending, for instance, touches nothing if the row no longer
  // says Paused.
  update->bind(3, std::string(to_string(*from)));
  if (update->exec() != 1) return std::unexpected(QueueError::item_not_found(id));
  return {};
}

// Shared by set_path and ClaimSession::complete.
constexpr const char* kSetPath = "UPDATE download SET path=? WHERE id=?";

// Runs an UPDATE ... WHERE id=? that must change exactly one row.
template <class Value>
QueueResult<void> update_one(SQLite::Database& db, const char* sql, ItemId id, const Value& value) {
  auto update = db_util::prepared(db, sql);
  // The statement must take the new value as its first parameter and the id as its second.
  update->bind(1, value);
  update->bind(2, id.value);
  // SQLite counts matched rows even when the value stays the same, so storing the same size twice
  // still gives 1, and 0 means that the id does not exist.
  if (update->exec() != 1) return std::unexpected(QueueError::item_not_found(id));
  return {};
}

QueueResult<void> store_downloaded(SQLite::Database& db, ItemId id, std::uint64_t downloaded) {
  // RETURNING hands back the status from the same statement, so no second query is needed. The
  // count is stored whatever that status is: an item paused a moment ago still keeps its last
  // count, and the error below then tells the worker to stop.
  auto update = db_util::prepared(db, "UPDATE download SET downloaded=? WHERE id=? RETURNING status");
  update->bind(1, as_sql(downloaded));
  update->bind(2, id.value);
  if (!update->executeStep()) return std::unexpected(QueueError::item_not_found(id));
  AGENT_ASSIGN_OR_RETURN(auto status, status_of(*update));
  // The statement is run to its end before the status is judged, so the write is finished on the
  // error path too.
  db_util::step_to_end(*update);
  if (status != ItemStatus::InProgress) return std::unexpected(QueueError::item_not_in_progress(id, status));
  return {};
}

}  // namespace

// Moving the pointer empties the source, whose destructor then releases nothing; exactly one Claim
// stands for a token.
Claim::Claim(Claim&& other) noexcept
    : table_(std::move(other.table_)), id_(other.id_), token_(other.token_) {}

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    // The claim held so far is given up before the other is taken over. Without the self-check,
    // assigning a claim to itself would release it.
    release();
    table_ = std::move(other.table_);
    id_ = other.id_;
    token_ = other.token_;
  }
  return *this;
}

Claim::~Claim() { release(); }

void Claim::release() {
  // Empty after a move or an earlier release, which makes a second call harmless.
  if (!table_) return;
  {
    // The lock ends with this block, before the pointer is reset: that reset may destroy the table
    // together with the mutex, which must not be locked then.
    std::lock_guard lock(table_->mutex);
    table_->release(id_, token_);
  }
  table_.reset();
}

boost::asio::awaitable<std::expected<DownloadQueue, db_util::Error>> DownloadQueue::create(
    std::filesystem::path path) {
  auto migrations = queue_migrations();
  db_util::PoolOptions options;
  // With a single connection the jobs run one after another, so the statements of one job are not
  // interleaved with those of another job of this queue.
  options.max_connections = 1;
  options.min_connections = 1;
  // A download commits one page per batch of chunks, and per chunk when the network is slow; a
  // checkpoint (two syncs) every 8192 commits, at least 128 MiB of download, instead of every
  // 16 MiB, while the log stays under 33 MiB.
  options.wal_checkpoint_pages = 8192;
  AGENT_CO_ASSIGN_OR_RETURN(
      auto pool, co_await db_util::open_database(path, options, std::move(migrations), kLogTarget));

  // Downloads cut off when the program last stopped are taken up again.
  auto reset = [](SQLite::Database& db) {
    // The bound words are the status texts as the table stores them.
    SQLite::Statement update(db, "UPDATE download SET status=? WHERE status=?");
    update.bind(1, "Pending");
    update.bind(2, "InProgress");
    update.exec();
    // Kept outside the numbered migrations, which must stay those of the released list: a
    // table that other versions of the program simply do not look at.
    db.exec(
        "CREATE TABLE IF NOT EXISTS download_validator(id INTEGER PRIMARY KEY NOT NULL, validator TEXT); "
        "DELETE FROM download_validator WHERE id NOT IN "
        "(SELECT id FROM download WHERE status != 'Completed')");
  };
  // If the reset fails, create fails too, so no queue is handed out whose interrupted items would
  // stay InProgress with nobody working on them.
  AGENT_CO_TRY(co_await pool.run(std::move(reset)));
  // The claim table starts empty, which matches the rows: after the reset none is InProgress.
  co_return DownloadQueue(std::move(pool), std::make_shared<detail::ClaimTable>());
}

boost::asio::awaitable<QueueResult<ItemId>> DownloadQueue::add(const url::Url& url,
                                                               const Metadata& metadata) {
  // The address and the metadata are turned into strings before the job is handed over, so the job
  // owns its data and does not refer to the caller's arguments.
  auto job = [url = std::string(url.href()), text = serialize_metadata(metadata)](SQLite::Database& db) {
    auto insert = db_util::prepared(db,
                                    "INSERT INTO download (url, metadata, status, created_at) "
                                    "VALUES(?, ?, ?, strftime('%s', 'now'))");
    // The path, the byte count and the file size are not inserted and start as NULL. strftime
    // yields the seconds since 1970 as text, which the INTEGER column stores as a number.
    insert->bind(1, url);
    insert->bind(2, text);
    insert->bind(3, "Pending");
    insert->exec();
    // The last row id belongs to the connection, which this job has to itself, so it is the id of
    // the row just inserted.
    return QueueResult<ItemId>(ItemId{db.getLastInsertRowid()});
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<std::optional<Item>>> DownloadQueue::get(ItemId id) const {
  auto job = [id](SQLite::Database& db) -> QueueResult<std::optional<Item>> {
    auto select = db_util::prepared(db, "SELECT * FROM download WHERE id=?");
    select->bind(1, id.value);
    if (!select->executeStep()) return std::optional<Item>{};
    AGENT_ASSIGN_OR_RETURN(auto item, item_from_row(*select), decode_failure);
    return std::optional<Item>{std::move(item)};
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<std::vector<Item>>> DownloadQueue::list() const {
  auto job = [](SQLite::Database& db) -> QueueResult<std::vector<Item>> {
    auto select = db_util::prepared(db, "SELECT * FROM download");
    std::vector<Item> items;
    while (select->executeStep()) {
      // One row that cannot be decoded fails the whole list instead of being left out.
      AGENT_ASSIGN_OR_RETURN(auto item, item_from_row(*select), decode_failure);
      items.push_back(std::move(item));
    }
    return items;
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<std::int64_t>> DownloadQueue::count() const {
  auto job = [](SQLite::Database& db) {
    auto select = db_util::prepared(db, "SELECT COUNT(*) FROM download");
    // COUNT(*) yields exactly one row, with 0 for an empty table, so the step needs no check.
    select->executeStep();
    return QueueResult<std::int64_t>(select->getColumn(0).getInt64());
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<ItemId>> DownloadQueue::last_issued_id() const {
  auto job = [](SQLite::Database& db) {
    // The table of AUTOINCREMENT's counters appears with the first row.
    if (!db.tableExists("sqlite_sequence")) return QueueResult<ItemId>(ItemId{0});
    // The counter keeps the highest id ever given out: after adding items 1 to 5 and removing 5 it
    // still says 5. If the table has no counter yet, the answer is 0.
    auto select = db_util::prepared(db, "SELECT seq FROM sqlite_sequence WHERE name='download'");
    return QueueResult<ItemId>(ItemId{select->executeStep() ? select->getColumn(0).getInt64() : 0});
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<Item>> DownloadQueue::remove(ItemId id) {
  auto job = [id](SQLite::Database& db) -> QueueResult<Item> {
    // Deletes the row and reads its last content in one statement, so the caller gets the item
    // exactly as it was when it went.
    auto remove = db_util::prepared(db, "DELETE FROM download WHERE id=? RETURNING *");
    remove->bind(1, id.value);
    if (!remove->executeStep()) return std::unexpected(QueueError::item_not_found(id));
    AGENT_ASSIGN_OR_RETURN(auto item, item_from_row(*remove), decode_failure);
    db_util::step_to_end(*remove);  // the deletion is committed, or this throws
    return item;
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

// Changes the status without looking at claims, for requests that come from outside a run. The
// claim of a running item stays live; its worker finds out when a later write or check reports
// that the item is not in progress.
boost::asio::awaitable<QueueResult<void>> DownloadQueue::transition(ItemId id, ItemStatus to) {
  auto job = [id, to](SQLite::Database& db) { return checked_transition(db, id, to); };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<std::optional<ClaimedItem>>> DownloadQueue::claim_next() {
  using Claimed = std::optional<std::pair<Item, std::uint64_t>>;
  auto job = [claims = claims_](SQLite::Database& db) -> QueueResult<Claimed> {
    // Held from listing the live claims until the new token is issued, so no claim can be released
    // or issued in between. The job keeps its own pointer to the table, which therefore exists for
    // as long as the job does.
    std::lock_guard lock(claims->mutex);
    // An item whose earlier run still holds its claim waits until that run has stopped, so two
    // runs never write one file.
    auto claim = db_util::prepared(db,
                                   "UPDATE download SET status=? WHERE id IN (SELECT id FROM download "
                                   "WHERE status=? AND id NOT IN (SELECT value FROM json_each(?)) "
                                   "ORDER BY id LIMIT 1) RETURNING *");
    claim->bind(1, "InProgress");
    claim->bind(2, "Pending");
    // If items 3 and 4 are Pending and the earlier run of 3 has not let go yet, 3 is in this list
    // and 4 is claimed. Once that run has released its claim, a later call can take 3.
    claim->bind(3, claims->live_ids_json());
    // Nothing is free: either no item is Pending, or those that are still have a live claim.
    if (!claim->executeStep()) return Claimed{};
    AGENT_ASSIGN_OR_RETURN(auto item, item_from_row(*claim), decode_failure);
    db_util::step_to_end(*claim);  // before the claim is issued: a claim that failed to commit has none
    // The token tells this run from an earlier one of the same item, so a late write by the
    // earlier run is refused.
    const auto token = claims->issue(item.id);
    return Claimed{std::pair{std::move(item), token}};
  };
  AGENT_CO_ASSIGN_OR_RETURN(auto claimed, flatten(co_await pool_.run(std::move(job))));
  if (!claimed) co_return std::optional<ClaimedItem>{};
  auto& [item, token] = *claimed;
  // Taken before the item is moved from in the next statement.
  const ItemId id = item.id;
  // From here on the Claim object owns the token, and destroying it frees the item for another
  // run.
  co_return std::optional<ClaimedItem>{ClaimedItem{std::move(item), Claim(claims_, id, token)}};
}

boost::asio::awaitable<QueueResult<void>> DownloadQueue::set_path(const Claim& claim,
                                                                  const std::filesystem::path& path) {
  // The job carries the id and the token by value; the Claim itself stays with its owner.
  auto job = [claims = claims_, id = claim.id(), token = claim.token(),
              text = path_text(path)](SQLite::Database& db) -> QueueResult<void> {
    std::lock_guard lock(claims->mutex);
    // The mutex stays locked until the write is done, so the claim cannot be released between this
    // check and the update.
    if (!claims->is_current(id, token)) return std::unexpected(stale_claim(db, id));
    return update_one(db, kSetPath, id, text);
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<void>> DownloadQueue::set_filesize(const Claim& claim,
                                                                      std::uint64_t filesize) {
  auto job = [claims = claims_, id = claim.id(), token = claim.token(),
              filesize](SQLite::Database& db) -> QueueResult<void> {
    std::lock_guard lock(claims->mutex);
    if (!claims->is_current(id, token)) return std::unexpected(stale_claim(db, id));
    return update_one(db, "UPDATE download SET filesize=? WHERE id=?", id, as_sql(filesize));
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<void>> DownloadQueue::set_downloaded(const Claim& claim,
                                                                        std::uint64_t downloaded) {
  // The claim is checked inside ClaimSession::set_downloaded, when the job runs, and not here.
  auto store = [downloaded](ClaimSession& session) { return session.set_downloaded(downloaded); };
  co_return co_await with_claim(claim, std::move(store));
}

boost::asio::awaitable<QueueResult<void>> DownloadQueue::transition(const Claim& claim, ItemStatus to) {
  // Unlike the transition by plain id, this one is refused once the claim is stale, so a run that
  // has been replaced cannot change the status of its successor.
  auto job = [claims = claims_, id = claim.id(), token = claim.token(),
              to](SQLite::Database& db) -> QueueResult<void> {
    std::lock_guard lock(claims->mutex);
    if (!claims->is_current(id, token)) return std::unexpected(stale_claim(db, id));
    return checked_transition(db, id, to);
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<void>> DownloadQueue::keep_validator(
    const Claim& claim, std::optional<std::string> validator) {
  auto job = [claims = claims_, id = claim.id(), token = claim.token(),
              validator = std::move(validator)](SQLite::Database& db) -> QueueResult<void> {
    std::lock_guard lock(claims->mutex);
    if (!claims->is_current(id, token)) return std::unexpected(stale_claim(db, id));
    // At most one row per item: a later validator replaces the earlier one.
    auto keep =
        db_util::prepared(db, "INSERT OR REPLACE INTO download_validator (id, validator) VALUES (?, ?)");
    keep->bind(1, id.value);
    // No validator is stored as a row with NULL, not as a missing row, and kept_validator tells
    // the two apart.
    if (validator) keep->bind(2, *validator);
    else keep->bind(2);
    keep->exec();
    return {};
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

boost::asio::awaitable<QueueResult<std::optional<KeptValidator>>> DownloadQueue::kept_validator(
    ItemId id) const {
  auto job = [id](SQLite::Database& db) -> QueueResult<std::optional<KeptValidator>> {
    auto select = db_util::prepared(db, "SELECT validator FROM download_validator WHERE id=?");
    select->bind(1, id.value);
    // Three outcomes: no row gives an empty optional, meaning nothing was ever kept; a NULL gives
    // a KeptValidator without a text; anything else gives one that holds the stored text.
    if (!select->executeStep()) return std::optional<KeptValidator>{};
    const auto column = select->getColumn(0);
    if (column.isNull()) return std::optional<KeptValidator>{KeptValidator{}};
    return std::optional<KeptValidator>{KeptValidator{column.getString()}};
  };
  co_return flatten(co_await pool_.run(std::move(job)));
}

QueueResult<void> ClaimSession::set_downloaded(std::uint64_t downloaded) {
  std::lock_guard lock(claims_.mutex);
  if (!claims_.is_current(id_, token_)) return std::unexpected(stale_claim(db_, id_));
  // The connection is the session's own, so the write happens within the job that is already
  // running and no further job is queued.
  return store_downloaded(db_, id_, downloaded);
}

// Only reads. A current claim is not enough by itself, because a pause by plain id changes the
// status and leaves the claim as it is.
QueueResult<void> ClaimSession::check_in_progress() {
  std::lock_guard lock(claims_.mutex);
  if (!claims_.is_current(id_, token_)) return std::unexpected(stale_claim(db_, id_));
  AGENT_ASSIGN_OR_RETURN(auto status, read_status(db_, id_));
  if (!status) return std::unexpected(QueueError::item_not_found(id_));
  if (*status != ItemStatus::InProgress)
    return std::unexpected(QueueError::item_not_in_progress(id_, *status));
  return {};
}

// Stores Completed and the final path together, so that no reader finds a completed item that
// still has its earlier path.
QueueResult<void> ClaimSession::complete(const std::filesystem::path& final_path) {
  std::lock_guard lock(claims_.mutex);
  if (!claims_.is_current(id_, token_)) return std::unexpected(stale_claim(db_, id_));
  // Rolled back by its destructor unless commit is reached. If the path cannot be stored, the
  // early return below therefore undoes the status change as well, and the item is InProgress
  // again.
  SQLite::Transaction tx(db_);
  // Fails if the item was paused or removed in the meantime and the move is no longer allowed; the
  // path is then left untouched.
  if (auto moved = checked_transition(db_, id_, ItemStatus::Completed); !moved) return moved;
  if (auto stored = update_one(db_, kSetPath, id_, path_text(final_path)); !stored) return stored;
  tx.commit();
  return {};
}

}  // namespace download
