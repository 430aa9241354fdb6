// The persistent download queue (queue.db) and its operations.
//
// Command loop face: add, get, list, count, remove, transition(id, to).
//
// Worker face (what a download worker calls, in this order):
//   auto claimed = co_await queue.claim_next();      // lowest Pending id -> InProgress, or none
//   const Claim& claim = claimed->claim;              // keep it alive for the whole run
//   co_await queue.set_path(claim, path);             // the file being written
//   co_await queue.set_filesize(claim, total);        // once the source told the size
//   co_await queue.set_downloaded(claim, written);    // at each progress write; stop on
//                                                     //   ItemNotInProgress or ItemNotFound
//   co_await queue.transition(claim, Completed|Failed);
//   co_await queue.set_path(claim, final_path);       // after Completed
//   co_await queue.get(claim.id());                   // re-read after a stop (Paused?)
//
// A run that has work to do on a blocking thread between its queue statements (writing the
// file, renaming it) does both in one job through with_claim(), which holds the connection:
//   co_await queue.with_claim(claim, [](ClaimSession& s) { ...; return s.set_downloaded(n); });
//   // drop `claimed`: only then may the item be claimed again
//
// A Claim identifies one run of one item. A pause and a resume between two progress writes
// make the item Pending again while its first run still writes the file; so an item is not
// claimed again while an earlier Claim of it is alive, and every write through a Claim that is
// no longer the item's current one fails with ItemNotInProgress without touching the row.

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Transaction.h>
#include <boost/asio/awaitable.hpp>

#include "db_util/error.hpp"
#include "db_util/held_locks.hpp"
#include "db_util/pool.hpp"
#include "download/item.hpp"
#include "download/item_id.hpp"
#include "download/metadata.hpp"
#include "download/queue_error.hpp"
#include "url/url.hpp"

namespace download {

namespace detail {
class ClaimTable;
}

// One run of a claimed item; move-only. Destroying it releases the item for a later claim.
class Claim {
 public:
  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim();

  ItemId id() const { return id_; }
  std::uint64_t token() const { return token_; }

 private:
  friend class DownloadQueue;
  Claim(std::shared_ptr<detail::ClaimTable> table, ItemId id, std::uint64_t token)
      : table_(std::move(table)), id_(id), token_(token) {}
  void release();

  std::shared_ptr<detail::ClaimTable> table_;
  ItemId id_;
  std::uint64_t token_ = 0;
};

// The worker face for a job that holds the queue's connection on a blocking thread; made by
// DownloadQueue::with_claim, valid only inside that job. Each call is one statement (complete:
// one transaction) with the checks of its asynchronous twin; begin_transaction groups calls.
class ClaimSession {
 public:
  // As DownloadQueue::set_downloaded.
  [[nodiscard]] std::expected<void, QueueError> set_downloaded(std::uint64_t downloaded);
  // Succeeds while the claim is current and the item InProgress; else ItemNotInProgress or
  // ItemNotFound, as set_downloaded would answer.
  [[nodiscard]] std::expected<void, QueueError> check_in_progress();
  // InProgress -> Completed and the final path, in one transaction.
  [[nodiscard]] std::expected<void, QueueError> complete(const std::filesystem::path& final_path);
  // Keeps the queue file locked from one statement to the next until the guard ends, for a run
  // of set_downloaded calls; other connections to the file wait meanwhile.
  [[nodiscard]] db_util::HeldLocks hold_locks() { return db_util::HeldLocks(db_); }
  // Makes the calls that follow one transaction, committed by the guard's commit() (rolled back
  // if it ends first): a run of set_downloaded calls then costs one commit, not one each.
  [[nodiscard]] SQLite::Transaction begin_transaction() { return SQLite::Transaction(db_); }

 private:
  friend class DownloadQueue;
  ClaimSession(SQLite::Database& db, detail::ClaimTable& claims, ItemId id, std::uint64_t token)
      : db_(db), claims_(claims), id_(id), token_(token) {}

  SQLite::Database& db_;
  detail::ClaimTable& claims_;
  ItemId id_;
  std::uint64_t token_;
};

struct ClaimedItem {
  Item item;  // status InProgress, as the claim returned it
  Claim claim;
};

// What the queue keeps of the answer whose bytes an item's download file starts with: its
// validator (ETag or Last-Modified), none when that answer had none.
struct KeptValidator {
  std::optional<std::string> value;
  friend bool operator==(const KeptValidator&, const KeptValidator&) = default;
};

// A handle to the open queue: the pool of its single connection and the table of live claims.
// Copies share both.
class DownloadQueue {
 public:
  // Opens (creating when needed) the database at `path`, applies the migrations and puts every
  // InProgress item back to Pending. A failed migration run is logged under `download::queue`
  // and opening goes on; any other failure stops it.
  [[nodiscard]] static boost::asio::awaitable<std::expected<DownloadQueue, db_util::Error>> create(
      std::filesystem::path path);

  [[nodiscard]] boost::asio::awaitable<std::expected<ItemId, QueueError>> add(const url::Url& url,
                                                                              const Metadata& metadata);
  [[nodiscard]] boost::asio::awaitable<std::expected<std::optional<Item>, QueueError>> get(ItemId id) const;
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Item>, QueueError>> list() const;
  [[nodiscard]] boost::asio::awaitable<std::expected<std::int64_t, QueueError>> count() const;
  // The removed item as it was; ItemNotFound when no row has the id.
  [[nodiscard]] boost::asio::awaitable<std::expected<Item, QueueError>> remove(ItemId id);
  // The highest id the queue has ever given an item (ids are never given twice); 0 before the
  // first.
  [[nodiscard]] boost::asio::awaitable<std::expected<ItemId, QueueError>> last_issued_id() const;
  // The checked status change of the command loop (Pending on resume, Paused on pause).
  [[nodiscard]] boost::asio::awaitable<std::expected<void, QueueError>> transition(ItemId id, ItemStatus to);

  // Worker face; see the top of this file.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::optional<ClaimedItem>, QueueError>> claim_next();
  [[nodiscard]] boost::asio::awaitable<std::expected<void, QueueError>> set_path(
      const Claim& claim, const std::filesystem::path& path);
  [[nodiscard]] boost::asio::awaitable<std::expected<void, QueueError>> set_filesize(const Claim& claim,
                                                                                     std::uint64_t filesize);
  // Stores the count, then fails with ItemNotInProgress when the item is no longer InProgress
  // (the count stays stored) or ItemNotFound when it was removed.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, QueueError>> set_downloaded(
      const Claim& claim, std::uint64_t downloaded);
  // The end of a run: Completed or Failed (the same status rules as the id form).
  [[nodiscard]] boost::asio::awaitable<std::expected<void, QueueError>> transition(const Claim& claim,
                                                                                   ItemStatus to);

  // Keeps the validator of the answer the run's download file starts with, beside the item, so
  // that a resume can ask for the rest of that version whatever the file system keeps.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, QueueError>> keep_validator(
      const Claim& claim, std::optional<std::string> validator);
  // What keep_validator kept for the item; none when nothing was (a download begun by an earlier
  // version, or one whose validator could not be stored).
  [[nodiscard]] boost::asio::awaitable<std::expected<std::optional<KeptValidator>, QueueError>>
  kept_validator(ItemId id) const;

  // Runs f(ClaimSession&) on a blocking thread with the queue's connection held: no other queue
  // statement runs until f returns. f returns std::expected<T, QueueError>; it runs to its end
  // even if the awaiting task is dropped, so it must own what it uses.
  template <class F>
  [[nodiscard]] auto with_claim(const Claim& claim, F f)
      -> boost::asio::awaitable<std::invoke_result_t<F&, ClaimSession&>> {
    using Result = std::invoke_result_t<F&, ClaimSession&>;
    auto job = [claims = claims_, id = claim.id(), token = claim.token(),
                f = std::move(f)](SQLite::Database& db) mutable -> Result {
      ClaimSession session(db, *claims, id, token);
      return f(session);
    };
    auto result = co_await pool_.run(std::move(job));
    if (!result) co_return Result(std::unexpected(QueueError::database_failure(std::move(result.error()))));
    co_return std::move(*result);
  }

  // For the end of the process: as db_util::Pool::close.
  boost::asio::awaitable<bool> close(std::chrono::steady_clock::duration limit) const {
    return pool_.close(limit);
  }

 private:
  DownloadQueue(db_util::Pool pool, std::shared_ptr<detail::ClaimTable> claims)
      : pool_(std::move(pool)), claims_(std::move(claims)) {}

  db_util::Pool pool_;
  std::shared_ptr<detail::ClaimTable> claims_;
};

}  // namespace download
