#pragma once
// An asynchronous mutex and a counting semaphore, both strictly first come first
// served: a release hands the lock (or permit) straight to the oldest waiter, so a
// newcomer can never overtake a queued task. Safe to hold across co_await.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "runtime/detail/unique_handle.hpp"
#include "runtime/detail/wait_list.hpp"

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
  WaitList<> waiters_;
};

}  // namespace detail

// A held lock of a Mutex or a permit of a Semaphore, released when destroyed.
class Permit : detail::UniqueHandle<Permit, detail::PermitQueue> {
  using Handle = detail::UniqueHandle<Permit, detail::PermitQueue>;
  friend Handle;

 private:
  friend class Mutex;
  friend class Semaphore;
  explicit Permit(std::shared_ptr<detail::PermitQueue> queue) : Handle(std::move(queue)) {}
  static void let_go(detail::PermitQueue& queue) { queue.release(); }
  // Waits for a permit of `queue`; one that arrives after a cancellation goes back.
  static boost::asio::awaitable<Permit> acquire(std::shared_ptr<detail::PermitQueue> queue);
  static std::optional<Permit> try_acquire(const std::shared_ptr<detail::PermitQueue>& queue);
};

using MutexGuard = Permit;
using SemaphorePermit = Permit;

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
