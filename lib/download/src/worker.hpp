// The three download workers of the manager: each claims Pending items one at a time, runs
// download_item for it and records the outcome in the queue and as an event.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "download/options.hpp"
#include "manager_shared.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/runtime.hpp"

namespace download {

// Waits for the work signal, then claims and downloads until nothing is Pending; ends when the
// signal's sender is gone.
[[nodiscard]] boost::asio::awaitable<void> worker_loop(std::shared_ptr<ManagerShared> shared,
                                                       WorkSignalReceiver signal,
                                                       DownloadOptions options = {});

// worker_loop raced against the token: cancelling drops the loop wherever it waits, a running
// download included (its item stays InProgress until the queue is opened again).
[[nodiscard]] boost::asio::awaitable<void> download_worker(std::shared_ptr<ManagerShared> shared,
                                                           WorkSignalReceiver signal,
                                                           runtime::CancellationToken token,
                                                           DownloadOptions options = {});

// Spawns download_worker tasks; the manager's WorkerFactory.
WorkerFactory make_worker_factory(DownloadOptions options = {});

}  // namespace download
