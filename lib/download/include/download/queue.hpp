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
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db_util/error.hpp"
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

struct ClaimedItem {
  Item item;  // status InProgress, as the claim returned it
  Claim claim;
};

// A handle to the open queue: the pool of its single connection and the table of live claims.
// Copies share both.
class DownloadQueue {
 public:
  // Opens (creating when needed) the database at `path`, applies the migrations and puts every
  // InProgress item back to Pending. A failed migration run is logged under `download::queue`
  // and opening goes on; any other failure stops it.
  static boost::asio::awaitable<std::expected<DownloadQueue, db_util::Error>> create(
      std::filesystem::path path);

  boost::asio::awaitable<std::expected<ItemId, QueueError>> add(const url::Url& url,
                                                                const Metadata& metadata);
  boost::asio::awaitable<std::expected<std::optional<Item>, QueueError>> get(ItemId id) const;
  boost::asio::awaitable<std::expected<std::vector<Item>, QueueError>> list() const;
  boost::asio::awaitable<std::expected<std::int64_t, QueueError>> count() const;
  // The removed item as it was; ItemNotFound when no row has the id.
  boost::asio::awaitable<std::expected<Item, QueueError>> remove(ItemId id);
  // The checked status change of the command loop (Pending on resume, Paused on pause).
  boost::asio::awaitable<std::expected<void, QueueError>> transition(ItemId id, ItemStatus to);

  // Worker face; see the top of this file.
  boost::asio::awaitable<std::expected<std::optional<ClaimedItem>, QueueError>> claim_next();
  boost::asio::awaitable<std::expected<void, QueueError>> set_path(
      const Claim& claim, const std::filesystem::path& path);
  boost::asio::awaitable<std::expected<void, QueueError>> set_filesize(const Claim& claim,
                                                                       std::uint64_t filesize);
  // Stores the count, then fails with ItemNotInProgress when the item is no longer InProgress
  // (the count stays stored) or ItemNotFound when it was removed.
  boost::asio::awaitable<std::expected<void, QueueError>> set_downloaded(
      const Claim& claim, std::uint64_t downloaded);
  // The end of a run: Completed or Failed (the same status rules as the id form).
  boost::asio::awaitable<std::expected<void, QueueError>> transition(const Claim& claim,
                                                                     ItemStatus to);

 private:
  DownloadQueue(db_util::Pool pool, std::shared_ptr<detail::ClaimTable> claims)
      : pool_(std::move(pool)), claims_(std::move(claims)) {}

  db_util::Pool pool_;
  std::shared_ptr<detail::ClaimTable> claims_;
};

// The migration texts, fixed to the character (their checksums are stored in every file).
extern const char* const kInitMigration;
extern const char* const kAutoincrementMigration;

}  // namespace download
