#pragma once

// Download status notices: the callback NotifyDownloadStatus to the callback server of the
// application that queued a download, once for each Started, Completed, Canceled and Failed
// event, whether or not a page is open.

#include <boost/asio/awaitable.hpp>

#include "download/item.hpp"
#include "service_api/callback.hpp"

namespace agent_backend {

class AppState;

// Registers the listener that queues the notices, and starts the task that sends them one after
// another.
boost::asio::awaitable<void> subscribe_download_notices(AppState& state);

// Sends one notice for `item`; failures are logged, never returned.
boost::asio::awaitable<void> notify_download_status(const download::Item& item, service_api::DownloadStatus status);

}  // namespace agent_backend
