// The download manager: the command loop over the queue, its three workers and its listeners.
//
//   auto manager = co_await download::DownloadManager::create(content_dir);  // queue.db beside it
//   auto id = co_await manager->add(url, metadata);
//   co_await manager->subscribe(listener);   // see DownloadListener about what it must not do
//
// Requests are carried out one at a time: queue operation, events (each awaited), reply, then
// the workers are woken. The workers report Started or Resumed, Downloading at most every
// 250 ms, then Completed, Failed or Paused, each awaited before their next step.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "download/item.hpp"
#include "download/item_id.hpp"
#include "download/listeners.hpp"
#include "download/manager_error.hpp"
#include "download/metadata.hpp"
#include "download/options.hpp"
#include "download/queue_error.hpp"
#include "url/url.hpp"

namespace download {

namespace detail {
struct ManagerState;
}

class DownloadManager {
 public:
  // Opens the queue at dir.parent_path() / "queue.db" (waiting until it is open, migrated and
  // reset), subscribes `listeners`, then starts the command loop, which starts the workers. Call
  // from a runtime task. Listeners that must hear every event (those of items taken up again at
  // start included) come in here: the workers may report before a later subscribe.
  [[nodiscard]] static boost::asio::awaitable<std::expected<std::unique_ptr<DownloadManager>, OpenError>>
  create(std::filesystem::path dir, DownloadOptions options = {},
         std::vector<DownloadListener> listeners = {});

  // Made by create.
  explicit DownloadManager(std::unique_ptr<detail::ManagerState> state);
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;
  // Closes the command queue: the loop cancels the workers and ends on its own.
  ~DownloadManager();

  [[nodiscard]] boost::asio::awaitable<std::expected<ItemId, ManagerError>> add(url::Url url,
                                                                                Metadata metadata);
  [[nodiscard]] boost::asio::awaitable<std::expected<Item, ManagerError>> remove(ItemId id);
  [[nodiscard]] boost::asio::awaitable<std::expected<void, ManagerError>> resume(ItemId id);
  [[nodiscard]] boost::asio::awaitable<std::expected<void, ManagerError>> pause(ItemId id);
  [[nodiscard]] boost::asio::awaitable<std::expected<std::optional<Item>, ManagerError>> get(ItemId id);
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Item>, ManagerError>> list();

  // Reads one item straight from the queue, bypassing the command loop: the way for a listener
  // (which must not wait for a command) to read an item.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::optional<Item>, QueueError>> read_item(
      ItemId id) const;

  // The download files of removed items left in dir() by a removal that the end of the process
  // cut short (find_stray_files), and finished media that no item names (find_unnamed_media),
  // in one read of the folder: read straight from the queue, like read_item, before any item is
  // added.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>>
  stray_files() const;
  // The finished medium that `removed`, an item just removed, left under a name it never
  // recorded (find_left_media).
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>>
  left_media(Item removed) const;

  // Called from a listener's task it subscribes nothing and returns the id 0, which no listener
  // has (the failure is logged): the registry is locked by the dispatch that runs the caller.
  boost::asio::awaitable<EventListenerId> subscribe(DownloadListener listener);
  // NotFound, or CalledFromListener from a listener's task.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, ListenerError>> unsubscribe(EventListenerId id);

  // For the end of the process: ends the command loop (its workers stop where they are, their
  // items stay InProgress and are taken up again at the next start), then closes the queue
  // (as db_util::Pool::close, waiting at most `limit`). Later commands answer Unavailable.
  boost::asio::awaitable<bool> close(std::chrono::steady_clock::duration limit);

  // The directory the downloaded files are written to.
  const std::filesystem::path& dir() const;

 private:
  std::unique_ptr<detail::ManagerState> state_;
};

}  // namespace download
