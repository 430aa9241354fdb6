#pragma once
// An asynchronous mutex and a counting semaphore, both strictly first come first
// served: a release hands the lock (or permit) straight to the oldest waiter, so a
// newcomer can never overtake a queued task. Safe to hold across co_await.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "runtime/detail/waiter.hpp"

namespace runtime {

namespace detail {

// Shared by Mutex (one permit) and Semaphore; always owned by a shared_ptr.
class PermitQueue : public std::enable_shared_from_this<PermitQueue> {
 public:
  explicit PermitQueue(std::size_t permits) : permits_(permits) {}

  bool try_acquire();
  boost::asio::awaitable<void> acquire();
  void release();
  std::size_t available() const;
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::size_t permits_;
  std::deque<WaiterPtr> waiters_;
};

}  // namespace detail

class MutexGuard {
 public:
  MutexGuard(MutexGuard&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
  MutexGuard& operator=(MutexGuard&& other) noexcept;
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  ~MutexGuard();

 private:
  friend class Mutex;
  explicit MutexGuard(std::shared_ptr<detail::PermitQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::PermitQueue> queue_;
};

class Mutex {
 public:
  Mutex();

  boost::asio::awaitable<MutexGuard> lock();
  std::optional<MutexGuard> try_lock();
  // Tasks queued for the lock (diagnostics and tests).
  std::size_t waiting() const { return queue_->waiting(); }

 private:
  std::shared_ptr<detail::PermitQueue> queue_;
};

class SemaphorePermit {
 public:
  SemaphorePermit(SemaphorePermit&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit();

 private:
  friend class Semaphore;
  explicit SemaphorePermit(std::shared_ptr<detail::PermitQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::PermitQueue> queue_;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);

  boost::asio::awaitable<SemaphorePermit> acquire();
  std::optional<SemaphorePermit> try_acquire();
  // Permits free right now (not counting those already handed to waiters).
  std::size_t available() const;
  // Tasks queued for a permit (diagnostics and tests).
  std::size_t waiting() const { return queue_->waiting(); }

 private:
  std::shared_ptr<detail::PermitQueue> queue_;
};

}  // namespace runtime
