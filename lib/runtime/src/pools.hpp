#pragma once
// The threads behind the runtime and the blocking pool.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "blocking_pool.hpp"

namespace runtime::detail {

inline constexpr std::size_t kBlockingThreads = 16;

// One event loop, run by one thread: what runs on it needs no strand against itself, and its
// queue and reactor are not shared with the other threads.
struct EventLoop {
  boost::asio::io_context io{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
};

struct Pools {
  std::vector<std::unique_ptr<EventLoop>> loops;
  std::atomic<std::size_t> next_loop{0};  // new work goes to the loops in turn
  std::vector<std::thread> io_threads;
  BlockingPool blocking{kBlockingThreads};
  std::mutex shutdown_mutex;
  bool stopped = false;
};

Pools& pools();

}  // namespace runtime::detail
