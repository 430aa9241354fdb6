// Report tasks that nobody awaits (status and finish reports), counted so that the exit can wait
// for them, bounded.
#pragma once

#include <chrono>
#include <cstddef>

#include <boost/asio/awaitable.hpp>

namespace playback {

// Starts `task` on the runtime without awaiting it and counts it while it runs.
void spawn_detached(boost::asio::awaitable<void> task);

// Report tasks still running.
std::size_t running_report_tasks();

// Waits until no report task runs or `limit` has passed; the number still running.
boost::asio::awaitable<std::size_t> wait_for_report_tasks(std::chrono::steady_clock::duration limit);

}  // namespace playback
