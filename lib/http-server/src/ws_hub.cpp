/*
 * Hands each broadcast text to many members through one bounded queue apiece, all sharing a single
 * string. A member joins, awaits texts with next() and is removed by leave() or its destructor;
 * one whose queue is full is dropped, so it cannot slow the others. The mutex guards the member
 * map.
 */
#include "http_server/ws_hub.hpp"

#include <vector>

namespace http_server {

WsHub::Member::~Member() { leave(); }

boost::asio::awaitable<std::optional<SharedText>> WsHub::Member::next() { return queue_.receive(); }

void WsHub::Member::leave() {
  if (hub_) hub_->remove(id_);
  // Makes a second call, such as the destructor's after an explicit leave(), do nothing.
  hub_.reset();
}

std::unique_ptr<WsHub::Member> WsHub::join(std::function<void()> on_overflow) {
  auto [sender, receiver] = runtime::channel<SharedText>(queue_limit_);
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    members_.emplace(id, Slot{std::move(sender), std::move(on_overflow), dropped});
  }
  return std::unique_ptr<Member>(new Member(shared_from_this(), id, std::move(receiver), std::move(dropped)));
}

void WsHub::broadcast(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  std::vector<Slot> overflowed;
  {
    std::lock_guard lock(mutex_);
    for (auto it = members_.begin(); it != members_.end();) {
      auto sent = it->second.queue.try_send(shared);
      // A closed queue is no overflow; its slot stays until the member's own remove().
      if (sent || sent.error() == runtime::TrySendError::Closed) {
        ++it;
        continue;
      }
      // Set before the sender is destroyed, so the flag is already true when the member's queue
      // ends.
      it->second.dropped->store(true);
      overflowed.push_back(std::move(it->second));
      it = members_.erase(it);
    }
  }
  // The senders go with the slots: each dropped member's next() ends after what it holds.
  for (auto& slot : overflowed) {
    // The mutex is released by now, so a callback may call back into the hub.
    if (slot.on_overflow) slot.on_overflow();
  }
}

std::size_t WsHub::size() const {
  std::lock_guard lock(mutex_);
  return members_.size();
}

void WsHub::remove(std::uint64_t id) {
  // Outlives the lock, so the slot's sender and callback are destroyed outside the mutex.
  std::optional<Slot> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = members_.find(id);
    if (it == members_.end()) return;
    removed = std::move(it->second);
    members_.erase(it);
  }
}

}  // namespace http_server
