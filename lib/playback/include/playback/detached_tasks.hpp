// Report tasks that nobody awaits (status and finish reports), counted so that the exit can wait
// for them, bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace playback {

class ReportTasks {
 public:
  // Starts `task` on the runtime without awaiting it and counts it while it runs.
  void spawn(boost::asio::awaitable<void> task);

  // Report tasks still running.
  std::size_t running() const { return running_->load(); }

  // Waits until no report task runs or `limit` has passed; the number still running.
  boost::asio::awaitable<std::size_t> wait(std::chrono::steady_clock::duration limit) const;

 private:
  // Shared with the tasks, which may outlive these.
  std::shared_ptr<std::atomic<std::size_t>> running_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace playback
