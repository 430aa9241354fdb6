#include "download_routes.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "agent_backend/app_state.hpp"
#include "file_removal.hpp"
#include "kill_point.hpp"
#include "log/log.hpp"
#include "playback/identity.hpp"
#include "runtime/blocking.hpp"

namespace agent_backend {
namespace {

constexpr const char* kTarget = "agent_backend::router::download";

bool item_not_found(const download::ManagerError& e) {
  const auto* queue = e.get<download::QueueError>();
  return queue && queue->is<download::QueueError::ItemNotFound>();
}

// 500; logged unless it is the caller's own mistake (an id that names no item).
http_server::Response failed(const download::ManagerError& e) {
  if (!item_not_found(e)) AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", e));
  return http_server::Response::empty(500);
}

// Pause and resume leave an item that is not there, or not in a state for the change, as it is;
// anything else (the queue's database, the manager gone) fails the request.
bool refused_by_status(const download::ManagerError& e) {
  return item_not_found(e) ||
         (e.get<download::QueueError>() &&
          e.get<download::QueueError>()->is<download::QueueError::InvalidStatusTransition>());
}

// The ids one pause or resume may name. A page names the rows it shows, and a thousand
// downloads is past any queue a person keeps; each id is a round trip through the manager's one
// command loop (milliseconds each), so a longer list (a 2 MiB body holds a million) would keep the
// loop, and every request waiting behind it, busy long after its client has gone.
constexpr std::size_t kMaxChangedIds = 1'000;

template <class Change>
boost::asio::awaitable<http_server::Response> change_each(const std::vector<std::int64_t>& ids,
                                                          Change change) {
  if (ids.size() > kMaxChangedIds)
    co_return http_server::Response::text(413, fmt::format("At most {} ids in one request", kMaxChangedIds));
  for (const auto id : ids) {
    auto changed = co_await change(download::ItemId{id});
    if (!changed && !refused_by_status(changed.error())) co_return failed(changed.error());
  }
  co_return http_server::Response::empty(200);
}

// A finished file belongs to the content record that names it and stays. One that no record
// names (its download could not be filed) and no other item names either would be left in the
// library with nothing pointing to it: it goes with its item.
boost::asio::awaitable<void> delete_unfiled_file(AppState& state, const download::Item& item) {
  auto& manager = *state.download_manager;
  if (!item.path || item.path->parent_path() != manager.dir()) co_return;
  auto named = co_await state.content_manager->names_file(*item.path);
  if (!named || *named) co_return;
  auto items = co_await manager.list();
  if (!items) co_return;
  for (const auto& other : *items) {
    if (other.path == item.path) co_return;
  }
  co_await delete_file(*item.path);
}

// The file a download was writing: only one that a run of the item took as its own (and
// recorded as its path before it made or opened it), never a file of other content that merely
// has the name its download file would have; and the medium it finished but could not record.
boost::asio::awaitable<void> delete_download_file(AppState& state, const download::Item& item) {
  if (item.status == download::ItemStatus::Completed) {
    co_await delete_unfiled_file(state, item);
    co_return;
  }
  auto& manager = *state.download_manager;
  const auto file = manager.dir() / item.file_name();
  if (item.path == file) co_await delete_file(file);
  // A finish whose record failed after the rename left the medium under its final name.
  auto left = co_await manager.left_media(item);
  if (!left) co_return;
  for (auto& medium : *left) {
    auto named = co_await state.content_manager->names_file(medium);
    if (named && !*named) co_await delete_file(std::move(medium));
  }
}

// A finished download whose file is gone (the user deleted it, from the library or by hand) is
// no longer offered to open: its local URL is left out, the rest of the item stays as stored.
boost::asio::awaitable<std::vector<download::Item>> drop_gone_files(std::vector<download::Item> items) {
  auto check = [items = std::move(items)]() mutable {
    for (auto& item : items) {
      if (item.status != download::ItemStatus::Completed || !item.local_url || !item.path) continue;
      struct stat info{};
      if (::stat(item.path->c_str(), &info) != 0 && errno == ENOENT) item.local_url.reset();
    }
    return std::move(items);
  };
  co_return co_await runtime::spawn_blocking(std::move(check));
}

}  // namespace

boost::asio::awaitable<http_server::Response> add_download_handler(AppState& state, http_server::Request,
                                                                   DownloadInput input) {
  const url::Url& url = input.url.get();
  // A file URL would let any page that may call us copy local files into the library.
  if (url.scheme() == "file") co_return http_server::Response::text(422, "A file URL cannot be downloaded");
  download::Metadata metadata;
  metadata.item_cfg = service_records::ItemCfg::from_url(url);
  if (metadata.item_cfg) {
    // The caller's credential, so the download's status notices reach its callback server.
    if (auto caller = playback::caller_from_item_cfg(*metadata.item_cfg, url))
      metadata.auth_key = caller->access_token;
  }
  auto added = co_await state.download_manager->add(url, std::move(metadata));
  if (!added) co_return failed(added.error());
  co_return http_server::Response::empty(201);
}

boost::asio::awaitable<http_server::Response> list_downloads_handler(AppState& state, http_server::Request) {
  auto items = co_await state.download_manager->list();
  if (!items) co_return failed(items.error());
  co_return http_server::Response::json(
      200, download::serialize_item_list(co_await drop_gone_files(std::move(*items))));
}

boost::asio::awaitable<http_server::Response> get_download_handler(AppState& state, http_server::Request,
                                                                   std::int64_t id) {
  auto item = co_await state.download_manager->get(download::ItemId{id});
  if (!item) co_return failed(item.error());
  if (!*item) co_return http_server::Response::json(200, "null");
  std::vector<download::Item> one;
  one.push_back(std::move(**item));
  const auto checked = co_await drop_gone_files(std::move(one));
  co_return http_server::Response::json(200, download::serialize_item(checked.front()));
}

boost::asio::awaitable<http_server::Response> pause_download_handler(AppState& state, http_server::Request,
                                                                     PauseInput input) {
  auto pause = [manager = state.download_manager](download::ItemId id) { return manager->pause(id); };
  co_return co_await change_each(input.ids, pause);
}

boost::asio::awaitable<http_server::Response> resume_download_handler(AppState& state, http_server::Request,
                                                                      ResumeInput input) {
  auto resume = [manager = state.download_manager](download::ItemId id) { return manager->resume(id); };
  co_return co_await change_each(input.ids, resume);
}

boost::asio::awaitable<http_server::Response> remove_download_handler(AppState& state, http_server::Request,
                                                                      RemoveInput input) {
  for (const auto id : input.ids) {
    auto removed = co_await state.download_manager->remove(download::ItemId{id});
    if (!removed) co_return failed(removed.error());
    die_here_in_kill_tests("VANTELO_TEST_KILL_BEFORE_FILE_DELETION");
    co_await delete_download_file(state, *removed);
  }
  co_return http_server::Response::empty(200);
}

}  // namespace agent_backend
