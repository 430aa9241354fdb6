#include "download_listener.hpp"

#include <filesystem>
#include <map>
#include <ranges>
#include <set>
#include <system_error>
#include <vector>

#include "agent_backend/app_state.hpp"
#include "base/quote.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "kill_point.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"

namespace agent_backend {

std::string StoreError::to_string() const { return "content key is not UTF-8: " + path_; }
std::string StoreError::debug() const { return "KeyNotUtf8(" + base::debug_quote(path_) + ")"; }

std::expected<std::string, StoreError> content_key(const download::Item& item,
                                                   const service_records::ItemCfg& cfg) {
  if (cfg.metadata && cfg.metadata->download_path) return *cfg.metadata->download_path;
  const std::string_view path = item.url.pathname();
  std::string key = url::percent_decode(path);
  if (!base::is_valid_utf8(key)) return std::unexpected(StoreError(std::string(path)));
  return key;
}

boost::asio::awaitable<std::expected<void, StoreError>> store_completed_download(AppState& state,
                                                                                 download::Item item) {
  if (!item.local_url) co_return std::expected<void, StoreError>{};
  auto cfg = service_records::ItemCfg::from_url(*item.local_url);
  if (!cfg) co_return std::expected<void, StoreError>{};
  AGENT_CO_ASSIGN_OR_RETURN(auto key, content_key(item, *cfg));
  // A failed write is logged by the library itself. The record keeps the URL the medium came
  // from: the caller identity of a downloaded medium names that URL, not the local file.
  co_await state.content_manager->upsert(std::move(key), std::move(*item.local_url), std::move(cfg),
                                         std::move(item.metadata.auth_key), std::move(item.url));
  co_return std::expected<void, StoreError>{};
}

boost::asio::awaitable<void> file_unfiled_downloads(AppState& state) {
  constexpr const char* kTarget = "agent_backend::event_handler";
  auto items = co_await state.download_manager->list();
  if (!items) {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", items.error()));
    co_return;
  }
  auto is_filable = [](const download::Item& item) {
    return item.status == download::ItemStatus::Completed && item.path && item.local_url;
  };
  // Newest first: content downloaded again is filed from its latest download.
  std::vector<download::Item*> newest_first;
  std::vector<std::filesystem::path> files;
  for (auto& item : std::views::reverse(*items)) {
    if (!is_filable(item)) continue;
    newest_first.push_back(&item);
    files.push_back(*item.path);
  }
  // The library is read only when there is a completed download to file.
  if (newest_first.empty()) co_return;
  auto records = co_await state.content_manager->list();
  if (!records) co_return;  // logged by the library
  std::map<std::string, const content::ContentItem*> record_of;
  for (const auto& record : *records) record_of.emplace(record.key, &record);
  // One job looks for every file, however many downloads the queue keeps.
  auto test_all = [files = std::move(files)] {
    std::vector<bool> there;
    there.reserve(files.size());
    for (const auto& file : files) {
      std::error_code ec;
      there.push_back(std::filesystem::is_regular_file(file, ec));
    }
    return there;
  };
  const auto there = co_await runtime::spawn_blocking(std::move(test_all));
  std::set<std::string> done;
  for (std::size_t i = 0; i < newest_first.size(); ++i) {
    auto& item = *newest_first[i];
    auto cfg = service_records::ItemCfg::from_url(*item.local_url);
    if (!cfg) continue;
    auto key = content_key(item, *cfg);
    if (!key || done.contains(*key)) continue;  // an unfilable key is logged by its listener
    if (!there[i]) continue;
    done.insert(*key);
    const auto found = record_of.find(*key);
    // A record written since this download was added is its filing or a later download's.
    if (found != record_of.end() && found->second->created_at >= item.created_at) {
      // Records of earlier versions name no download URL: the download gives it.
      if (!found->second->media_url)
        (void)co_await state.content_manager->fill_media_url(found->second->id, item.url);  // logged there
      continue;
    }
    AGENT_LOG_INFO(kTarget, "filing a completed download left unfiled", logging::field("id", item.id.value));
    auto stored = co_await store_completed_download(state, std::move(item));
    if (!stored) AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", stored.error()));
  }
}

boost::asio::awaitable<void> file_completed_download(AppState& state, download::DownloadEvent event) {
  const auto* completed = std::get_if<download::event::Completed>(&event);
  if (!completed) co_return;
  auto item = co_await state.download_manager->read_item(completed->id);
  if (!item) {
    AGENT_LOG_ERROR("agent_backend::event_handler", "", logging::debug_field("e", item.error()));
    co_return;
  }
  if (!*item) co_return;  // removed meanwhile
  die_here_in_kill_tests("VANTELO_TEST_KILL_BEFORE_FILING");
  auto stored = co_await store_completed_download(state, std::move(**item));
  if (!stored) AGENT_LOG_ERROR("agent_backend::event_handler", "", logging::debug_field("e", stored.error()));
}

}  // namespace agent_backend
