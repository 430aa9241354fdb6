#pragma once
// A latest-value channel. Every `send` replaces the value and bumps a version;
// each receiver remembers the version it has seen, so sends made while nobody
// waits coalesce into one wake-up and none is lost. With T = std::monostate it is
// a plain "there is work" signal.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/detail/unique_handle.hpp"
#include "runtime/detail/wait_list.hpp"

namespace runtime {

namespace detail {

template <class T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}

  mutable std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool sender_alive = true;
  WaitList<> waiting;

  // Under `mutex`.
  void wake_all() { waiting.wake_all(); }
};

}  // namespace detail

template <class T>
class WatchReceiver {
 public:
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}

  // A copy of the current value.
  T borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // True as soon as a version newer than the last one seen exists (and marks it
  // seen); false when the sender is gone and nothing new remains.
  boost::asio::awaitable<bool> changed() {
    auto state = state_;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (state->version != seen_) {
          seen_ = state->version;
          co_return true;
        }
        if (!state->sender_alive) co_return false;
      }
      const std::uint64_t seen = seen_;
      using State = detail::WatchState<T>;
      auto serve_now = [seen](State& s) {
        return s.version != seen || !s.sender_alive ? std::optional<bool>(true) : std::nullopt;
      };
      co_await detail::park_on(state, &State::mutex, &State::waiting, serve_now);
      co_await detail::throw_if_cancelled();
    }
  }

 private:
  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_;
};

template <class T>
class WatchSender : detail::UniqueHandle<WatchSender<T>, detail::WatchState<T>> {
  using Handle = detail::UniqueHandle<WatchSender<T>, detail::WatchState<T>>;
  friend Handle;
  using Handle::state_;

 public:
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state) : Handle(std::move(state)) {}

  // Replaces the value and wakes every waiting receiver; never blocks.
  void send(T value) {
    std::lock_guard lock(state_->mutex);
    using std::swap;
    swap(state_->value, value);
    ++state_->version;
    state_->wake_all();
  }

  // A new receiver that has already seen the current value.
  WatchReceiver<T> subscribe() const {
    std::lock_guard lock(state_->mutex);
    return WatchReceiver<T>(state_, state_->version);
  }

  T borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

 private:
  static void let_go(detail::WatchState<T>& state) {
    std::lock_guard lock(state.mutex);
    state.sender_alive = false;
    state.wake_all();
  }
};

// A sender and a first receiver that has seen `initial`.
template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
  auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
  return {WatchSender<T>(state), WatchReceiver<T>(state, 0)};
}

}  // namespace runtime
