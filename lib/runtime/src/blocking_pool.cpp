#include "blocking_pool.hpp"

#include <pthread.h>

namespace runtime::detail {

void BlockingPool::post(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  ++posted_;
  if (stopped_) return;
  // Queued jobs beyond the waiting threads would wait for a busy one: one more thread, if allowed.
  if (jobs_.size() > waiting_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

void BlockingPool::work() {
  ::pthread_setname_np(::pthread_self(), "blocking");
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (jobs_.empty()) {
      ++waiting_;
      wake_.wait(lock);
      --waiting_;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    // The job's captures go here, off the lock, as on any thread that ran it.
    job = nullptr;
    lock.lock();
  }
}

void BlockingPool::stop_and_join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    else thread.join();
  }
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t BlockingPool::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::size_t BlockingPool::idle_threads() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace runtime::detail
