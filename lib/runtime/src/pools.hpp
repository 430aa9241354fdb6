#pragma once
// The threads behind the runtime and the blocking pool.

#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "blocking_pool.hpp"

namespace runtime::detail {

inline constexpr std::size_t kBlockingThreads = 16;

struct Pools {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> io_threads;
  BlockingPool blocking{kBlockingThreads};
  std::mutex shutdown_mutex;
  bool stopped = false;
};

Pools& pools();

}  // namespace runtime::detail
