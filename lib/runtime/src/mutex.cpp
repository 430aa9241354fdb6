#include "runtime/mutex.hpp"

namespace runtime {
namespace detail {

bool PermitQueue::try_acquire() {
  std::lock_guard lock(mutex_);
  if (permits_ == 0 || !waiters_.empty()) return false;
  --permits_;
  return true;
}

boost::asio::awaitable<void> PermitQueue::acquire() {
  if (try_acquire()) co_return;
  // Owning captures: the queue must outlive a wake-up racing with enqueue's unlock.
  auto enqueue = [self = shared_from_this()](const WaiterPtr& waiter) {
    std::lock_guard lock(self->mutex_);
    if (self->permits_ > 0 && self->waiters_.empty()) {
      --self->permits_;
      waiter->claim();
      waiter->wake();
    } else {
      self->waiters_.push_back(waiter);
    }
  };
  auto withdraw = [self = shared_from_this()](const WaiterPtr& waiter) {
    std::lock_guard lock(self->mutex_);
    if (!waiter->claim()) return false;
    std::erase(self->waiters_, waiter);
    return true;
  };
  co_await suspend(enqueue, withdraw);
  // The permit is ours now; the caller wraps it before checking for cancellation.
}

void PermitQueue::release() {
  std::lock_guard lock(mutex_);
  while (!waiters_.empty()) {
    WaiterPtr next = std::move(waiters_.front());
    waiters_.pop_front();
    if (next->claim()) {
      next->wake();  // hand the permit over directly
      return;
    }
  }
  ++permits_;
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

MutexGuard& MutexGuard::operator=(MutexGuard&& other) noexcept {
  if (this != &other) {
    if (queue_) queue_->release();
    queue_ = std::exchange(other.queue_, nullptr);
  }
  return *this;
}

MutexGuard::~MutexGuard() {
  if (queue_) queue_->release();
}

Mutex::Mutex() : queue_(std::make_shared<detail::PermitQueue>(1)) {}

boost::asio::awaitable<MutexGuard> Mutex::lock() {
  auto queue = queue_;
  co_await queue->acquire();
  MutexGuard guard(queue);
  co_await detail::throw_if_cancelled();
  co_return guard;
}

std::optional<MutexGuard> Mutex::try_lock() {
  if (!queue_->try_acquire()) return std::nullopt;
  return MutexGuard(queue_);
}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    if (queue_) queue_->release();
    queue_ = std::exchange(other.queue_, nullptr);
  }
  return *this;
}

SemaphorePermit::~SemaphorePermit() {
  if (queue_) queue_->release();
}

Semaphore::Semaphore(std::size_t permits) : queue_(std::make_shared<detail::PermitQueue>(permits)) {}

boost::asio::awaitable<SemaphorePermit> Semaphore::acquire() {
  auto queue = queue_;
  co_await queue->acquire();
  SemaphorePermit permit(queue);
  co_await detail::throw_if_cancelled();
  co_return permit;
}

std::optional<SemaphorePermit> Semaphore::try_acquire() {
  if (!queue_->try_acquire()) return std::nullopt;
  return SemaphorePermit(queue_);
}

std::size_t Semaphore::available() const { return queue_->available(); }

}  // namespace runtime
