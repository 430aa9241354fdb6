#pragma once
// The parking machinery behind every primitive of this library.
//
// A coroutine that must wait creates a Waiter and suspends on it. The owner of the
// primitive keeps the Waiter in its queue (under its own std::mutex) and later
// `claim()`s and `wake()`s it; resumption is posted to the waiting coroutine's
// executor. When the coroutine is cancelled through its Asio cancellation slot, the
// slot handler asks the owner to withdraw the Waiter; whoever claims first decides
// the outcome, so a waiter is never both served and withdrawn.

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace runtime::detail {

class Waiter {
 public:
  // True for exactly one caller: the one that serves or withdraws this waiter.
  bool claim() noexcept { return !claimed_.exchange(true, std::memory_order_acq_rel); }

  // Resumes the parked coroutine on its own executor. Call once, after claim().
  // `accepted` tells the coroutine whether it was served (true) or turned away,
  // e.g. a sender whose receiver is gone.
  void wake(bool accepted = true) {
    accepted_ = accepted;
    boost::asio::post(executor_, std::move(resume_));
  }

  bool accepted() const noexcept { return accepted_; }
  bool withdrawn() const noexcept { return withdrawn_; }

 private:
  template <class Enqueue, class Withdraw>
  friend boost::asio::awaitable<bool> suspend(Enqueue, Withdraw);

  std::atomic<bool> claimed_{false};
  bool accepted_ = true;
  bool withdrawn_ = false;
  boost::asio::any_io_executor executor_;
  std::move_only_function<void()> resume_;
};

using WaiterPtr = std::shared_ptr<Waiter>;

[[noreturn]] inline void throw_aborted() {
  throw boost::system::system_error(boost::asio::error::operation_aborted);
}

// Throws operation_aborted when the current coroutine has been cancelled. Called
// after a wait was served, so that a task aborted while its wake-up was in flight
// does not run on.
inline boost::asio::awaitable<void> throw_if_cancelled() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) throw_aborted();
}

// Parks the calling coroutine. `enqueue(waiter)` must, under the owner's lock,
// either serve the waiter at once (claim + wake) or store it. `withdraw(waiter)`
// is called on cancellation; under the owner's lock it claims the waiter and
// removes it, returning false when the waiter was already served.
// Returns the waiter's `accepted()`; throws operation_aborted when withdrawn.
//
// Both must capture by value: once the waiter is stored it may be woken from
// another thread, and on a multi-threaded executor the coroutine may then resume
// and free its frame before `enqueue` has returned. For the same reason the parking
// step copies what it needs out of the frame first and calls `enqueue` last.
// Cancellation must be emitted where the coroutine runs (its strand), as Asio
// requires; `first_of` and `TaskCore::abort` see to that.
//
// Pass named lambdas: GCC 12 destroys closure temporaries that appear in a
// co_await expression twice.
template <class Enqueue, class Withdraw>
boost::asio::awaitable<bool> suspend(Enqueue enqueue, Withdraw withdraw) {
  auto waiter = std::make_shared<Waiter>();
  auto fallback = co_await boost::asio::this_coro::executor;
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      [&](auto handler) {
        // Only these copies are used below; the frame may be gone once enqueue ran.
        WaiterPtr parked = waiter;
        Enqueue park = enqueue;
        Withdraw give_up = withdraw;
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        parked->executor_ = boost::asio::get_associated_executor(handler, fallback);
        parked->resume_ = [h = std::move(handler)]() mutable {
          // Clear our cancellation handler before resuming, while the slot is still ours.
          auto s = boost::asio::get_associated_cancellation_slot(h);
          if (s.is_connected()) s.clear();
          std::move(h)();
        };
        if (slot.is_connected()) {
          slot.assign([parked, give_up = std::move(give_up)](boost::asio::cancellation_type) mutable {
            if (give_up(parked)) {
              parked->withdrawn_ = true;
              parked->wake(false);
            }
          });
        }
        park(parked);
      },
      boost::asio::use_awaitable);
  if (waiter->withdrawn_) throw_aborted();
  co_return waiter->accepted_;
}

}  // namespace runtime::detail
