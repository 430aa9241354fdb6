#pragma once

// The content library: the records of media held for offline viewing in content.db, and the
// listeners that hear of every change.
//
//   auto manager = co_await content::ContentManager::create(data_dir / "content.db");
//   co_await (*manager)->upsert("/films/a.mp4", file_url, cfg, auth_key);
//   auto items = co_await (*manager)->list();
//
// Every operation takes a pooled connection (at most 10 open at once, 30 s wait for one) and
// runs its statements on the blocking pool. A database failure is logged under
// `content::manager` (field `e`, the error's debug form) and returned as DatabaseFailure.
// A change that took effect is announced as a ContentEvent to every listener, under the
// registry's lock: dispatches never overlap. A change or (un)registration called from inside a
// listener's task would wait for that very task; it fails at once with CalledFromListener
// instead (reading is allowed).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "content/error.hpp"
#include "content/event.hpp"
#include "content/ids.hpp"
#include "content/item.hpp"
#include "db_util/pool.hpp"
#include "runtime/listener_registry.hpp"
#include "service_records/item_cfg.hpp"
#include "url/url.hpp"

namespace content {

// Called with its own copy of each event; the returned task is awaited together with the other
// listeners' tasks. Must be callable from any thread. A copy of the listener lives as long as its
// task, so a capturing lambda that is itself a coroutine is safe here.
using Listener = runtime::ListenerRegistry<ContentEvent>::Listener;

class ContentManager {
 public:
  // Opens (creating when needed) the content database at `path` and applies its migrations.
  // `content_dir` is the directory whose files `remove` may delete; by default the "content"
  // directory beside the database file (none for ":memory:").
  [[nodiscard]] static boost::asio::awaitable<std::expected<std::shared_ptr<ContentManager>, db_util::Error>>
  create(std::filesystem::path path, std::optional<std::filesystem::path> content_dir = std::nullopt);

  // Every record, in ascending id order.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<ContentItem>, ContentError>> list();
  // The record with this id, or none.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::optional<ContentItem>, ContentError>> get(
      ItemId id);
  // The record with the lowest id whose stored URL text equals `url` exactly, or none.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::optional<ContentItem>, ContentError>> find_by_url(
      std::string url);

  // Whether a record's URL names `file`, by its path or as the same file on disk.
  [[nodiscard]] boost::asio::awaitable<std::expected<bool, ContentError>> names_file(
      std::filesystem::path file);
  // For each of `files`, whether a record's URL names it (as names_file tells), from one read
  // of the table.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<bool>, ContentError>> names_files(
      std::vector<std::filesystem::path> files);

  // Files media under its key: inserts the record or updates the one with that key (keeping its
  // id, duration and last played time); then dispatches Added with the row's id.
  // `downloaded_from` is the URL the medium was downloaded from; it is stored without its query
  // and fragment (none: the record names none).
  [[nodiscard]] boost::asio::awaitable<std::expected<void, ContentError>> upsert(
      std::string key, url::Url url, std::optional<service_records::ItemCfg> cfg,
      std::optional<std::string> auth_key, std::optional<url::Url> downloaded_from = std::nullopt);

  // Gives a record that names no download URL the one it came from (without query and
  // fragment); a record that names one, or a table without the column, is left as it is. True
  // when the record changed, which dispatches Updated.
  [[nodiscard]] boost::asio::awaitable<std::expected<bool, ContentError>> fill_media_url(
      ItemId id, url::Url downloaded_from);

  // Deletes the record, then its file when the URL is a file URL naming a file inside the
  // content directory (a failed deletion is ignored); dispatches Removed.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, ContentError>> remove(ItemId id);

  // Stores the position (whole microseconds) and touches modified_at; dispatches Updated.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, ContentError>> set_last_played_time(
      ItemId id, Duration position);
  // Stores the duration (whole microseconds); modified_at stays; dispatches Updated.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, ContentError>> set_duration(ItemId id,
                                                                                       Duration duration);

  // Removes, one after another, the records whose URL names a local path that cannot be found.
  // Failures are logged and the walk goes on.
  boost::asio::awaitable<void> remove_missing();

  // Registers a listener under a new id (per process, from 1, never reused). Called from a
  // listener's task it registers nothing and returns the id 0, which no listener has (logged).
  boost::asio::awaitable<EventListenerId> add_listener(Listener listener);
  // EventListenerNotFound when no listener has the id; CalledFromListener.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, ContentError>> remove_listener(EventListenerId id);

  const db_util::Pool& pool() const { return pool_; }
  const std::optional<std::filesystem::path>& content_dir() const { return content_dir_; }

  ContentManager(db_util::Pool pool, std::optional<std::filesystem::path> content_dir)
      : pool_(std::move(pool)), content_dir_(std::move(content_dir)) {}
  ContentManager(const ContentManager&) = delete;
  ContentManager& operator=(const ContentManager&) = delete;

 private:
  // Takes the registry's lock and hands the event to every listener, waiting for all of them.
  boost::asio::awaitable<void> dispatch_event(ContentEvent event);
  // Runs `update` (a statement binding the value in whole microseconds, then the id) on the
  // record; dispatches Updated.
  boost::asio::awaitable<std::expected<void, ContentError>> store_time(ItemId id, Duration value,
                                                                       const char* update);
  // Whether `path` lies inside the content directory (so deleting it cannot touch other files).
  bool may_delete(const std::filesystem::path& path) const;

  db_util::Pool pool_;
  std::optional<std::filesystem::path> content_dir_;
  runtime::ListenerRegistry<ContentEvent> listeners_;
};

}  // namespace content
