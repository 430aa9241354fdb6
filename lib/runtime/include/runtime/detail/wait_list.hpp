#pragma once
// The queue of parked waiters every primitive of this library keeps, and the one way
// to park on it.
//
// The owner guards its list with its own std::mutex; every member below is called
// under that lock, except on a list the owner has moved out of its state to wake
// outside the lock. Waiters stay in arrival order.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "runtime/detail/waiter.hpp"

namespace runtime::detail {

// `Payload` travels with each waiter to whoever serves it (a channel's pending value).
template <class Payload = std::monostate>
class WaitList {
 public:
  void push(WaiterPtr waiter, Payload payload = {}) {
    entries_.push_back({std::move(waiter), std::move(payload)});
  }

  // Claims `waiter` and takes it off the list; false when it was served already.
  bool withdraw(const WaiterPtr& waiter) {
    if (!waiter->claim()) return false;
    std::erase_if(entries_, [&](const Entry& entry) { return entry.waiter == waiter; });
    return true;
  }

  // Takes waiters off the front until one can be claimed and hands it to
  // `serve(waiter, payload)`, which must wake it. False when none was left.
  template <class Serve>
  bool serve_oldest(Serve&& serve) {
    while (!entries_.empty()) {
      Entry next = std::move(entries_.front());
      entries_.pop_front();
      if (!next.waiter->claim()) continue;
      serve(*next.waiter, next.payload);
      return true;
    }
    return false;
  }

  // Wakes every waiter not claimed yet, oldest first, and empties the list.
  void wake_all(bool accepted = true) {
    for (auto& entry : entries_)
      if (entry.waiter->claim()) entry.waiter->wake(accepted);
    entries_.clear();
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    WaiterPtr waiter;
    Payload payload;
  };
  std::deque<Entry> entries_;
};

// Parks the calling coroutine on the list `list` of `*owner`, guarded by its member
// `mutex`, unless `serve_now(*owner)` (called under that lock) serves it at once: it
// returns the wait's `accepted()` then, nullopt to wait. Withdrawn from the list on
// cancellation (see `suspend`). Returns `accepted()`; throws operation_aborted when
// withdrawn.
//
// Not a coroutine itself: the returned awaitable owns everything it needs. Name a
// capturing `serve_now` before the co_await (see `suspend`).
template <class Owner, class Payload, class ServeNow>
boost::asio::awaitable<bool> park_on(const std::shared_ptr<Owner>& owner, std::mutex Owner::* mutex,
                                     WaitList<Payload> Owner::* list, const ServeNow& serve_now,
                                     Payload payload = {}) {
  auto enqueue = [owner, mutex, list, serve_now, payload](const WaiterPtr& waiter) {
    std::lock_guard lock((*owner).*mutex);
    if (const std::optional<bool> accepted = serve_now(*owner)) {
      waiter->claim();
      waiter->wake(*accepted);
    } else {
      ((*owner).*list).push(waiter, payload);
    }
  };
  auto withdraw = [owner, mutex, list](const WaiterPtr& waiter) {
    std::lock_guard lock((*owner).*mutex);
    return ((*owner).*list).withdraw(waiter);
  };
  return suspend(std::move(enqueue), std::move(withdraw));
}

}  // namespace runtime::detail
