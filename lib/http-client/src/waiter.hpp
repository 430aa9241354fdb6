#pragma once

// A suspended caller of an asynchronous operation: its completion handler, kept with work on
// its executor so the caller's event loop does not run dry while it waits.

#include <optional>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

namespace http_client::detail {

namespace asio = boost::asio;

template <class T>
class Waiter {
 public:
  Waiter() = default;

  template <class Handler>
  explicit Waiter(Handler&& handler)
      : work_(
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked)),
        slot_(asio::get_associated_cancellation_slot(handler)),
        handler_(std::in_place, std::forward<Handler>(handler)) {}

  // any_completion_handler's own move assignment wraps instead of moving (and takes over the
  // cancellation slot), so handlers are only ever move-constructed here.
  Waiter(Waiter&& other) noexcept
      : work_(std::move(other.work_)), slot_(other.slot_), handler_(std::move(other.handler_)) {
    other.handler_.reset();
  }
  Waiter& operator=(Waiter&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }

  explicit operator bool() const { return handler_.has_value(); }
  asio::cancellation_slot slot() const { return slot_; }

  // Resumes the caller on its own executor; the cancellation slot is released there, where
  // cancellation is emitted, before the handler runs.
  void complete(T value) {
    if (!handler_) return;
    auto work = std::move(work_);
    Erased handler(std::move(*handler_));
    handler_.reset();
    asio::post(work, [handler = std::move(handler), slot = slot_, value = std::move(value)]() mutable {
      if (slot.is_connected()) slot.clear();
      std::move(handler)(std::move(value));
    });
    work_ = asio::any_io_executor();
  }

 private:
  using Erased = asio::any_completion_handler<void(T)>;

  void take(Waiter& other) {
    work_ = std::move(other.work_);
    slot_ = other.slot_;
    handler_.reset();
    if (other.handler_) handler_.emplace(std::move(*other.handler_));
    other.handler_.reset();
  }

  asio::any_io_executor work_;
  asio::cancellation_slot slot_;
  std::optional<Erased> handler_;
};

}  // namespace http_client::detail
