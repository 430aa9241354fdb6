/*
 * Cancellation runs down a tree of shared states: a parent holds its children weakly, so
 * cancelling it reaches its descendants, while cancelling a child leaves the parent alone. Waiting
 * coroutines park on a state's list and are woken once its flag is set. The flag is never cleared
 * again.
 */
#include "runtime/cancellation.hpp"

#include <mutex>
#include <vector>

#include "runtime/detail/wait_list.hpp"

namespace runtime {
namespace detail {

struct TokenState {
  std::mutex mutex;
  bool cancelled = false;
  WaitList<> waiting;
  std::vector<std::weak_ptr<TokenState>> children;

  void cancel() {
    WaitList<> waiters;
    std::vector<std::weak_ptr<TokenState>> kids;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      cancelled = true;
      // Both lists leave under the lock and are served after it is released, so this mutex is not
      // held while a child's is taken.
      std::swap(waiters, waiting);
      kids.swap(children);
    }
    waiters.wake_all();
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
    using State = detail::TokenState;
    auto serve_now = [](State& s) { return s.cancelled ? std::optional<bool>(true) : std::nullopt; };
    co_await detail::park_on(state, &State::mutex, &State::waiting, serve_now);
    co_await detail::throw_if_cancelled();
  }
}

CancellationToken CancellationToken::child_token() const {
  auto child = std::make_shared<detail::TokenState>();
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled) {
    // The parent's cancel() has already emptied its list and will not run again, so a late child
    // must start out cancelled.
    child->cancelled = true;
  } else {
    // Dropping dead children here keeps the list of a long-lived parent from growing with every
    // child it ever had.
    std::erase_if(state_->children, [](const auto& weak) { return weak.expired(); });
    state_->children.push_back(child);
  }
  return CancellationToken(child);
}

std::string_view to_string(Cancelled) { return "operation was cancelled"; }

}  // namespace runtime
