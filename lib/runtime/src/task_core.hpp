#pragma once
// The shared state of one spawned task, whatever its result type.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "runtime/detail/wait_list.hpp"
#include "runtime/runtime.hpp"

namespace runtime::detail {

class TaskCore : public std::enable_shared_from_this<TaskCore> {
 public:
  explicit TaskCore(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}

  const boost::asio::any_io_executor& strand() const { return strand_; }
  boost::asio::cancellation_slot slot() { return signal_.slot(); }

  void abort();
  bool abort_requested() const { return abort_requested_.load(std::memory_order_acquire); }
  bool is_finished() const;

  // Called on the strand once the body has ended; `escaped` is what it threw (or the
  // cancellation that kept it from starting). Wakes every joiner.
  void finish(std::exception_ptr escaped);

  // Parks until finish() has run.
  boost::asio::awaitable<void> wait_finished();

  // Read after finish().
  const std::optional<JoinError>& failure() const { return failure_; }
  const std::exception_ptr& escaped() const { return escaped_; }

 private:
  boost::asio::any_io_executor strand_;
  boost::asio::cancellation_signal signal_;  // used on the strand only
  std::atomic<bool> abort_requested_{false};
  mutable std::mutex mutex_;
  bool finished_ = false;  // under mutex_; also read on the strand
  WaitList<> joiners_;
  std::optional<JoinError> failure_;  // written before finished_ is set
  std::exception_ptr escaped_;
};

}  // namespace runtime::detail
