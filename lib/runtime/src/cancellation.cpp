#include "runtime/cancellation.hpp"

#include <mutex>
#include <vector>

namespace runtime {
namespace detail {

struct TokenState {
  std::mutex mutex;
  bool cancelled = false;
  std::vector<WaiterPtr> waiting;
  std::vector<std::weak_ptr<TokenState>> children;

  void cancel() {
    std::vector<WaiterPtr> waiters;
    std::vector<std::weak_ptr<TokenState>> kids;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      cancelled = true;
      waiters.swap(waiting);
      kids.swap(children);
    }
    for (auto& waiter : waiters)
      if (waiter->claim()) waiter->wake();
    for (auto& weak : kids)
      if (auto child = weak.lock()) child->cancel();
  }
};

}  // namespace detail

CancellationToken::CancellationToken() : state_(std::make_shared<detail::TokenState>()) {}

CancellationToken::CancellationToken(std::shared_ptr<detail::TokenState> state) : state_(std::move(state)) {}

void CancellationToken::cancel() const { state_->cancel(); }

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

boost::asio::awaitable<void> CancellationToken::cancelled() const {
  auto state = state_;
  while (true) {
    {
      std::lock_guard lock(state->mutex);
      if (state->cancelled) co_return;
    }
    auto enqueue = [state](const detail::WaiterPtr& waiter) {
      std::lock_guard lock(state->mutex);
      if (state->cancelled) {
        waiter->claim();
        waiter->wake();
      } else {
        state->waiting.push_back(waiter);
      }
    };
    auto withdraw = [state](const detail::WaiterPtr& waiter) {
      std::lock_guard lock(state->mutex);
      if (!waiter->claim()) return false;
      std::erase(state->waiting, waiter);
      return true;
    };
    co_await detail::suspend(enqueue, withdraw);
    co_await detail::throw_if_cancelled();
  }
}

CancellationToken CancellationToken::child_token() const {
  auto child = std::make_shared<detail::TokenState>();
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled) {
    child->cancelled = true;
  } else {
    std::erase_if(state_->children, [](const auto& weak) { return weak.expired(); });
    state_->children.push_back(child);
  }
  return CancellationToken(child);
}

std::string_view to_string(Cancelled) { return "operation was cancelled"; }

}  // namespace runtime
