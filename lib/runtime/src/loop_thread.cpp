#include "loop_thread.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "runtime/event_loop.hpp"
#include "runtime/runtime.hpp"

namespace runtime {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The time on a core that all loops together may spend polling with nothing to do: a quarter of
// one core, with up to 50 ms of it saved up while they slept. Whatever asks them to stay awake,
// and however often, they never poll more than that.
constexpr int kPollingShare = 4;  // one core's time over this
constexpr Clock::duration kPollingSaved = 50ms;
// A loop draws its polling time from the budget in pieces of this, so that the loops seldom
// meet on its lock.
constexpr Clock::duration kPollingPiece = 200us;

class PollingBudget {
 public:
  // Up to `wanted` of what is left; none when nothing is.
  Clock::duration take(Clock::duration wanted) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    left_ = std::min(kPollingSaved, left_ + (now - counted_) / kPollingShare);
    counted_ = now;
    const auto taken = std::clamp(wanted, Clock::duration::zero(), left_);
    left_ -= taken;
    return taken;
  }
  void give_back(Clock::duration unused) {
    if (unused <= Clock::duration::zero()) return;
    std::lock_guard lock(mutex_);
    left_ = std::min(kPollingSaved, left_ + unused);
  }

 private:
  std::mutex mutex_;
  Clock::duration left_ = kPollingSaved;
  Clock::time_point counted_ = Clock::now();
};

PollingBudget& polling_budget() {
  static auto* budget = new PollingBudget();  // loop threads use it until the process ends
  return *budget;
}

// The loop this thread runs (none on other threads); until when it is to stay awake (none when
// it may sleep); the polling time it drew from the budget and has not spent yet (below 0:
// owed).
struct LoopThread {
  boost::asio::io_context* loop = nullptr;
  Clock::time_point until{};
  Clock::duration credit{};
  bool polled_nothing = false;  // the last turn was a poll that found nothing, from `cpu_then` on
  Clock::duration cpu_then{};
};

thread_local LoopThread current;

// The calling thread's time on a core: what its polls cost, however long a busy machine keeps
// it off its core meanwhile.
Clock::duration thread_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void fall_asleep() {
  polling_budget().give_back(current.credit);
  current.credit = {};
  current.until = {};
  current.polled_nothing = false;
}

enum class Turn { Sleep, Poll, WaitForBudget };

// What the loop is to do now: poll, within the period asked while the budget lasts; wait for the
// budget, when it ran out within the period; otherwise sleep until its next handler.
Turn next_turn() {
  if (current.until == Clock::time_point{}) return Turn::Sleep;
  if (Clock::now() >= current.until) {
    fall_asleep();
    return Turn::Sleep;
  }
  if (current.credit <= Clock::duration::zero()) {
    current.credit += polling_budget().take(kPollingPiece - current.credit);
    if (current.credit <= Clock::duration::zero()) return Turn::WaitForBudget;
  }
  return Turn::Poll;
}

}  // namespace

namespace detail {

// Awake, the loop polls its reactor and runs what is ready, and the polls that found nothing
// are paid from the budget; otherwise it sleeps until its next handler, or, while the budget is
// spent within a period, until the budget has a piece again.
void run_loop(boost::asio::io_context& io) {
  current.loop = &io;
  while (!io.stopped()) {
    switch (next_turn()) {
      case Turn::Sleep: io.run_one(); break;
      case Turn::WaitForBudget:
        current.polled_nothing = false;
        io.run_one_for(kPollingPiece * kPollingShare);
        break;
      case Turn::Poll: {
        // A turn after a poll that found nothing is paid whole: the poll and the turn's checks.
        const auto now = thread_cpu_time();
        if (current.polled_nothing) current.credit -= now - current.cpu_then;
        current.cpu_then = now;
        current.polled_nothing = io.poll() == 0;
        break;
      }
    }
  }
}

}  // namespace detail

bool on_runtime_thread() { return current.loop != nullptr; }

void stay_awake(std::chrono::microseconds period) {
  if (current.loop == nullptr || period <= std::chrono::microseconds::zero()) return;
  current.until = std::max(current.until, Clock::now() + period);
}

}  // namespace runtime
