#pragma once
// The threads that run blocking work: started one at a time, when a job finds every running
// thread busy, up to a fixed number; an idle program holds only the threads it has needed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime::detail {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads) : max_threads_(max_threads) {}
  ~BlockingPool() { stop_and_join(); }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void post(std::move_only_function<void()> job);
  // The threads finish the jobs they are running and end; queued jobs are kept, never run, and
  // so are jobs posted afterwards.
  void stop_and_join();

  std::size_t threads() const;
  // Threads waiting for a job.
  std::size_t idle_threads() const;
  // Jobs posted since the pool was made.
  std::size_t posted() const;

 private:
  void work();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t waiting_ = 0;
  std::size_t posted_ = 0;
  bool stopped_ = false;
};

}  // namespace runtime::detail
