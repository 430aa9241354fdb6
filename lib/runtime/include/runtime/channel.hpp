#pragma once
// A bounded multi-producer, single-consumer queue.
//
// The buffer holds at most `capacity` values; a sender that finds it full waits,
// and waiting senders are admitted strictly in arrival order as the receiver takes
// values. `receive` yields nullopt once every Sender is gone (or the receiver
// closed) and the buffer is drained. Senders learn that the receiver is gone from
// a false `send`.
//
// `try_send` reports why it failed but does not hand the value back.

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "base/format.hpp"
#include "runtime/detail/unique_handle.hpp"
#include "runtime/detail/wait_list.hpp"

namespace runtime {

enum class TrySendError {
  Full,    // no room right now
  Closed,  // the receiver is gone or closed the channel
};

std::string_view to_string(TrySendError error);

namespace detail {

template <class T>
class ChannelState {
 public:
  explicit ChannelState(std::size_t capacity) : capacity_(capacity) {}

  std::mutex mutex;
  const std::size_t capacity_;
  std::deque<T> buffer;
  WaitList<T*> senders_waiting;  // each with its value, which lives in the suspended sender's frame
  WaitList<> receiver_waiting;
  std::size_t senders = 1;
  bool closed = false;  // receiver closed or dropped

  // Under `mutex`: moves the oldest waiting senders' values into the buffer while there is room.
  void admit_one() {
    auto admit = [this](Waiter& waiter, T* value) {
      buffer.push_back(std::move(*value));
      waiter.wake(true);
    };
    while (buffer.size() < capacity_ && senders_waiting.serve_oldest(admit)) continue;
  }

  // Under `mutex`.
  void wake_receiver() { receiver_waiting.wake_all(); }

  // Under `mutex`: turns every waiting sender away.
  void reject_senders() { senders_waiting.wake_all(false); }
};

}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Waits for room, then queues `value`. False when the receiver is gone or closed.
  boost::asio::awaitable<bool> send(T value) {
    auto state = state_;
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) co_return false;
      if (state->senders_waiting.empty() && state->buffer.size() < state->capacity_) {
        state->buffer.push_back(std::move(value));
        state->wake_receiver();
        co_return true;
      }
    }
    using State = detail::ChannelState<T>;
    T* pending = &value;
    auto serve_now = [pending](State& s) -> std::optional<bool> {
      if (s.closed) return false;
      if (!s.senders_waiting.empty() || s.buffer.size() >= s.capacity_) return std::nullopt;
      s.buffer.push_back(std::move(*pending));
      s.wake_receiver();
      return true;
    };
    bool accepted =
        co_await detail::park_on(state, &State::mutex, &State::senders_waiting, serve_now, pending);
    co_await detail::throw_if_cancelled();
    co_return accepted;
  }

  // Queues `value` only if there is room now and nobody is waiting ahead.
  [[nodiscard]] std::expected<void, TrySendError> try_send(T value) {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return std::unexpected(TrySendError::Closed);
    if (!state_->senders_waiting.empty() || state_->buffer.size() >= state_->capacity_)
      return std::unexpected(TrySendError::Full);
    state_->buffer.push_back(std::move(value));
    state_->wake_receiver();
    return {};
  }

  // True once the receiver is gone or closed the channel.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

  // Senders waiting for room (diagnostics and tests).
  std::size_t waiting_senders() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders_waiting.size();
  }

 private:
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->wake_receiver();
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver : detail::UniqueHandle<Receiver<T>, detail::ChannelState<T>> {
  using Handle = detail::UniqueHandle<Receiver<T>, detail::ChannelState<T>>;
  friend Handle;
  using Handle::state_;

 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : Handle(std::move(state)) {}

  // The next value; nullopt once no sender is left (or closed) and the buffer is empty.
  boost::asio::awaitable<std::optional<T>> receive() {
    auto state = state_;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (!state->buffer.empty()) {
          std::optional<T> value(std::move(state->buffer.front()));
          state->buffer.pop_front();
          state->admit_one();
          co_return value;
        }
        if (state->senders == 0 || state->closed) co_return std::nullopt;
      }
      using State = detail::ChannelState<T>;
      auto serve_now = [](State& s) {
        return !s.buffer.empty() || s.senders == 0 || s.closed ? std::optional<bool>(true) : std::nullopt;
      };
      co_await detail::park_on(state, &State::mutex, &State::receiver_waiting, serve_now);
      co_await detail::throw_if_cancelled();
    }
  }

  // Refuses further sends and turns waiting senders away; values already queued
  // can still be received.
  void close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->reject_senders();
  }

 private:
  // Values never received are destroyed outside the lock.
  static void let_go(detail::ChannelState<T>& state) {
    std::deque<T> dropped;
    std::lock_guard lock(state.mutex);
    state.closed = true;
    state.reject_senders();
    dropped.swap(state.buffer);
  }
};

// A channel holding up to `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  if (capacity == 0) throw std::invalid_argument("channel capacity must be at least 1");
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace runtime
