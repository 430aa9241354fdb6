#pragma once
// A channel for exactly one value. Dropping the sender without sending ends the
// receiver's wait with nullopt; dropping the receiver makes `send` return false.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/detail/unique_handle.hpp"
#include "runtime/detail/wait_list.hpp"

namespace runtime {

namespace detail {

template <class T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_done = false;  // sent, or dropped without sending
  bool receiver_alive = true;
  WaitList<> receiver_waiting;

  // Under `mutex`.
  void wake_receiver() { receiver_waiting.wake_all(); }
};

}  // namespace detail

template <class T>
class OneshotSender : detail::UniqueHandle<OneshotSender<T>, detail::OneshotState<T>> {
  using Handle = detail::UniqueHandle<OneshotSender<T>, detail::OneshotState<T>>;
  friend Handle;
  using Handle::state_;

 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : Handle(std::move(state)) {}

  // Delivers `value`; false when the receiver is gone or a value was already sent.
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_alive && !state_->sender_done) {
        state_->value.emplace(std::move(value));
        delivered = true;
      }
      state_->sender_done = true;
      state_->wake_receiver();
    }
    state_.reset();  // sent: nothing left to let go
    return delivered;
  }

  // True once the receiver is gone.
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  static void let_go(detail::OneshotState<T>& state) {
    std::lock_guard lock(state.mutex);
    state.sender_done = true;
    state.wake_receiver();
  }
};

template <class T>
class OneshotReceiver : detail::UniqueHandle<OneshotReceiver<T>, detail::OneshotState<T>> {
  using Handle = detail::UniqueHandle<OneshotReceiver<T>, detail::OneshotState<T>>;
  friend Handle;
  using Handle::state_;

 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : Handle(std::move(state)) {}

  // The value, or nullopt when the sender was dropped without sending (or the
  // value was already taken).
  boost::asio::awaitable<std::optional<T>> receive() {
    auto state = state_;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (state->sender_done) co_return std::exchange(state->value, std::nullopt);
      }
      using State = detail::OneshotState<T>;
      auto serve_now = [](State& s) { return s.sender_done ? std::optional<bool>(true) : std::nullopt; };
      co_await detail::park_on(state, &State::mutex, &State::receiver_waiting, serve_now);
      co_await detail::throw_if_cancelled();
    }
  }

 private:
  // An unreceived value is destroyed outside the lock.
  static void let_go(detail::OneshotState<T>& state) {
    std::optional<T> dropped;
    std::lock_guard lock(state.mutex);
    state.receiver_alive = false;
    dropped.swap(state.value);
  }
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace runtime
