// The listeners of download events.
#pragma once

#include <functional>

#include <boost/asio/awaitable.hpp>

#include "download/event.hpp"
#include "runtime/listener_id.hpp"

namespace download {

using runtime::EventListenerId;
using runtime::ListenerError;

// A listener gets its own copy of each event and returns the task that handles it; the call
// itself should only copy into the task what it needs.
//
// The task runs inside the dispatching task (the command loop or a worker) while the registry
// is locked, so events reach listeners one at a time, in dispatch order. Therefore a listener's
// task must never wait for a download command (add, remove, resume, pause, get, list) nor
// subscribe or unsubscribe: the command loop may itself be waiting for this dispatch to end.
// Commands called from a listener's task fail at once with ManagerError::CalledFromListener
// instead of hanging; to read an item, use DownloadManager::read_item, which reads the queue
// without the command loop.
using DownloadListener = std::function<boost::asio::awaitable<void>(DownloadEvent)>;

}  // namespace download
