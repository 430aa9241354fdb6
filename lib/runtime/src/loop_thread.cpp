#include "loop_thread.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <boost/asio/post.hpp>

#include "runtime/event_loop.hpp"
#include "runtime/runtime.hpp"

namespace runtime {
namespace {

using Clock = std::chrono::steady_clock;

// The loop this thread runs (none on other threads), and until when it is to stay awake.
struct LoopThread {
  boost::asio::io_context* loop = nullptr;
  Clock::time_point until{};
  bool polling = false;  // a poll turn is queued
};

thread_local LoopThread current;

// One turn of a loop that stays awake, queued again until the period ends: while a turn is
// queued, the loop polls its reactor between turns instead of waiting on it.
void poll_turn() {
  if (Clock::now() >= current.until) {
    current.polling = false;
    return;
  }
  boost::asio::post(*current.loop, poll_turn);
}

}  // namespace

namespace detail {

void run_loop(boost::asio::io_context& io) {
  current.loop = &io;
  io.run();
}

}  // namespace detail

bool on_runtime_thread() { return current.loop != nullptr; }

void stay_awake(std::chrono::microseconds period) {
  if (current.loop == nullptr || period <= std::chrono::microseconds::zero()) return;
  current.until = std::max(current.until, Clock::now() + period);
  if (std::exchange(current.polling, true)) return;
  boost::asio::post(*current.loop, poll_turn);
}

}  // namespace runtime
