#pragma once

// The download listener's work: a completed download becomes a record of the content library,
// inserted or updated by its content key, announced as ContentEvent Added.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "download/event.hpp"
#include "download/item.hpp"
#include "service_records/item_cfg.hpp"

namespace agent_backend {

class AppState;

// Why a completed download got no record.
class StoreError {
 public:
  explicit StoreError(std::string path) : path_(std::move(path)) {}
  // "content key is not UTF-8: {path}"
  std::string to_string() const;
  // KeyNotUtf8("{path}")
  std::string debug() const;

 private:
  std::string path_;
};

// The configuration's download path as it stands, else the media URL's path percent-decoded;
// the error when that is not UTF-8.
std::expected<std::string, StoreError> content_key(const download::Item& item,
                                                   const service_records::ItemCfg& cfg);

// Files `item` when it has a local file URL carrying an item configuration; otherwise nothing.
boost::asio::awaitable<std::expected<void, StoreError>> store_completed_download(AppState& state,
                                                                                 download::Item item);

// Files, at the start, the newest Completed item of each content key whose file exists, as its
// listener would have, unless the key's record was written after that item was added: a process
// killed between the queue's Completed and the listener's record leaves such an item. A record
// kept as it is but naming no download URL gets that item's.
boost::asio::awaitable<void> file_unfiled_downloads(AppState& state);

// The listener's body: acts on Completed only. Reads the item from the queue directly (a
// listener must not wait for the manager's command loop) and logs a failed record step.
boost::asio::awaitable<void> file_completed_download(AppState& state, download::DownloadEvent event);

}  // namespace agent_backend
