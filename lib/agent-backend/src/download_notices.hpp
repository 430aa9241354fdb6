#pragma once

// Download status notices: the callback NotifyDownloadStatus to the callback server of the
// application that queued a download, once for each Started, Completed, Canceled and Failed
// event, whether or not a page is open.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "download/item.hpp"
#include "download/manager.hpp"
#include "runtime/channel.hpp"
#include "service_api/callback.hpp"

namespace agent_backend {

// The notices waiting to be sent: `listener` (handed to the download manager's creation, so no
// event is missed) queues the events that get one; start_download_notices sends them.
struct DownloadNoticeQueue {
  download::DownloadListener listener;
  runtime::Receiver<download::DownloadEvent> waiting;
};
DownloadNoticeQueue download_notice_queue();

// Starts the task that sends the queued notices one after another.
void start_download_notices(std::shared_ptr<download::DownloadManager> manager,
                            runtime::Receiver<download::DownloadEvent> waiting);

// Sends one notice for `item`; failures are logged, never returned.
boost::asio::awaitable<void> notify_download_status(const download::Item& item,
                                                    service_api::DownloadStatus status);

}  // namespace agent_backend
