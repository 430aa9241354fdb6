/*
 * Mutex and Semaphore are both a queue of permits, the mutex with just one. A permit is counted in
 * permits_ while it is free; on release it goes to a parked waiter if there is one, and back to
 * the count otherwise.
 */
#include "runtime/mutex.hpp"

namespace runtime {
namespace detail {

bool PermitQueue::try_acquire() {
  std::lock_guard lock(mutex_);
  // A newcomer fails while others wait, even with a permit free, so it cannot overtake them.
  if (permits_ == 0 || !waiters_.empty()) return false;
  --permits_;
  return true;
}

boost::asio::awaitable<void> PermitQueue::acquire() {
  if (try_acquire()) co_return;
  // Repeats the test of try_acquire, since a permit may come back between that call and the
  // parking.
  auto serve_now = [](PermitQueue& queue) -> std::optional<bool> {
    if (queue.permits_ == 0 || !queue.waiters_.empty()) return std::nullopt;
    --queue.permits_;
    return true;
  };
  // Owning: the queue must outlive a wake-up racing with the parking step's unlock.
  const auto self = shared_from_this();
  co_await park_on(self, &PermitQueue::mutex_, &PermitQueue::waiters_, serve_now);
  // The permit is ours now; the caller wraps it before checking for cancellation.
}

void PermitQueue::release() {
  std::lock_guard lock(mutex_);
  // Hands the permit straight to the oldest waiter.
  const bool handed_over = waiters_.serve_oldest([](Waiter& next, std::monostate) { next.wake(); });
  // With no permit free and one waiter the count stays 0; with no waiter it becomes 1.
  if (!handed_over) ++permits_;
}

std::size_t PermitQueue::available() const {
  std::lock_guard lock(mutex_);
  return permits_;
}

std::size_t PermitQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace detail

boost::asio::awaitable<Permit> Permit::acquire(std::shared_ptr<detail::PermitQueue> queue) {
  co_await queue->acquire();
  // If the check below throws, an object must already own the permit, or it would be lost to the
  // queue.
  Permit permit(queue);
  co_await detail::throw_if_cancelled();
  co_return permit;
}

std::optional<Permit> Permit::try_acquire(const std::shared_ptr<detail::PermitQueue>& queue) {
  if (!queue->try_acquire()) return std::nullopt;
  return Permit(queue);
}

Mutex::Mutex() : queue_(std::make_shared<detail::PermitQueue>(1)) {}

boost::asio::awaitable<MutexGuard> Mutex::lock() { return Permit::acquire(queue_); }

std::optional<MutexGuard> Mutex::try_lock() { return Permit::try_acquire(queue_); }

Semaphore::Semaphore(std::size_t permits) : queue_(std::make_shared<detail::PermitQueue>(permits)) {}

boost::asio::awaitable<SemaphorePermit> Semaphore::acquire() { return Permit::acquire(queue_); }

std::optional<SemaphorePermit> Semaphore::try_acquire() { return Permit::try_acquire(queue_); }

std::size_t Semaphore::available() const { return queue_->available(); }

}  // namespace runtime
