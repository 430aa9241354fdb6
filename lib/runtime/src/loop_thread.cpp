#include "loop_thread.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <boost/asio/post.hpp>

#include "runtime/event_loop.hpp"

namespace runtime {
namespace {

using Clock = std::chrono::steady_clock;

// The loop of this thread, and until when it is to stay awake.
struct Awake {
  boost::asio::io_context* loop = nullptr;
  Clock::time_point until{};
  bool polling = false;  // a poll turn is queued
};

thread_local Awake awake;

// One turn of a loop that stays awake, queued again until the period ends: while a turn is
// queued, the loop polls its reactor between turns instead of waiting on it.
void poll_turn() {
  if (Clock::now() >= awake.until) {
    awake.polling = false;
    return;
  }
  boost::asio::post(*awake.loop, poll_turn);
}

}  // namespace

namespace detail {

void run_loop(boost::asio::io_context& io) {
  awake.loop = &io;
  io.run();
  awake.loop = nullptr;
}

}  // namespace detail

void stay_awake(std::chrono::microseconds period) {
  if (awake.loop == nullptr || period <= std::chrono::microseconds::zero()) return;
  awake.until = std::max(awake.until, Clock::now() + period);
  if (std::exchange(awake.polling, true)) return;
  boost::asio::post(*awake.loop, poll_turn);
}

}  // namespace runtime
