// Cancellation racing the very moment a wait parks: timeouts of a few microseconds,
// tokens fired from other threads and aborts at random instants, run from many
// coroutines at once. A fault here shows as a crash or a sanitizer report (a frame
// freed while its wait was still being set up) or as a lost lock/permit/value.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "runtime/blocking.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/channel.hpp"
#include "runtime/mutex.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "runtime/watch.hpp"

using boost::asio::awaitable;
using namespace std::chrono_literals;

namespace {

// Three coroutines of a kind are enough to make them wait for each other: one lock, two permits
// and one channel place are shared by three.
constexpr int kCoroutinesPerKind = 3;
constexpr int kRounds = 150;

enum class Wait { Blocking, RaceBlocking, Lock, Acquire, Send, Receive, Oneshot, Watch, Token, Join, Sleep };

// Lists each enumerator once. Both tests loop over this array and the expected round count uses
// its size, so a kind added only to the enum would never run.
const Wait kAllWaits[] = {Wait::Blocking, Wait::RaceBlocking, Wait::Lock,    Wait::Acquire,
                          Wait::Send,     Wait::Receive,      Wait::Oneshot, Wait::Watch,
                          Wait::Token,    Wait::Join,         Wait::Sleep};

// Both ends are included, so a limit can be 0 µs, run out before a 20 µs spin is over, or come
// well after it.
std::chrono::microseconds jitter(std::minstd_rand& rng) {
  return std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150)(rng));
}

// The shared things the coroutines contend for.
struct Contended {
  runtime::Mutex mutex;
  runtime::Semaphore semaphore{2};
  // With room for one value and three sending coroutines against one receiver, sends often find
  // the channel full and have to wait.
  std::pair<runtime::Sender<int>, runtime::Receiver<int>> queue = runtime::channel<int>(1);
  std::pair<runtime::WatchSender<int>, runtime::WatchReceiver<int>> latest = runtime::watch<int>(0);
  std::atomic<int> finished_rounds{0};
};

// Spins instead of sleeping because a sleep can overshoot by more than the whole 0 to 150 µs range
// of the limits, and would then miss the moment being raced.
void spin_briefly() {
  const auto until = std::chrono::steady_clock::now() + 20us;
  while (std::chrono::steady_clock::now() < until) {}
}

awaitable<int> sleep_then(std::chrono::microseconds duration) {
  co_await runtime::sleep(duration);
  co_return 1;
}

// One round: a wait of `kind` under a timeout (or a token fired concurrently) that
// expires about when the wait parks or is served.
awaitable<void> one_round(std::shared_ptr<Contended> c, Wait kind, std::minstd_rand& rng) {
  // `rng` is a reference into the frame of the calling coroutine, which stays alive because it
  // awaits this round to its end.
  const auto limit = jitter(rng);
  switch (kind) {
    case Wait::Blocking: {
      auto job = [] {
        spin_briefly();
        return 5;
      };
      // `r` is empty when the limit came first. Both endings are valid, so the value is checked
      // only if there is one. The job captures nothing and so needs nothing from this frame.
      auto r = co_await runtime::timeout(limit, runtime::spawn_blocking(std::move(job)));
      if (r) {
        EXPECT_EQ(*r, 5);
      }
      break;
    }
    case Wait::RaceBlocking: {
      runtime::CancellationToken token;
      // Captures a copy of the token, and cancelling through that copy has to reach the race
      // below. Both closures spin for the same 20 µs, so the cancel and the result 6 arrive close
      // together and either may win.
      auto fire = [token] {
        spin_briefly();
        token.cancel();
      };
      auto job = [] {
        spin_briefly();
        return 6;
      };
      auto firing = runtime::spawn_blocking(std::move(fire));
      auto r = co_await runtime::race(token, runtime::spawn_blocking(std::move(job)));
      if (r) {
        EXPECT_EQ(*r, 6);
      }
      // Waits for the cancelling closure whoever won, so that it doesn't run on into the next
      // round.
      co_await std::move(firing);
      break;
    }
    case Wait::Lock: {
      auto guard = co_await runtime::timeout(limit, c->mutex.lock());
      // Keeps the guard for up to 150 µs, so the other lockers are likely to be queued when their
      // own limits run out. The guard goes at the end of the case.
      if (guard) co_await runtime::sleep(jitter(rng));
      break;
    }
    case Wait::Acquire: {
      // Two permits for three coroutines: the third has to wait whenever both are held.
      auto permit = co_await runtime::timeout(limit, c->semaphore.acquire());
      if (permit) co_await runtime::sleep(jitter(rng));
      break;
    }
    case Wait::Send: {
      auto sent = co_await runtime::timeout(limit, c->queue.first.send(1));
      if (sent) {
        // Nothing closes the queue during these tests, so a send that finishes in time must report
        // true.
        EXPECT_TRUE(*sent);
      }
      break;
    }
    case Wait::Receive: {
      auto got = co_await runtime::timeout(limit, c->queue.second.receive());
      if (got) {
        // Only 1 is ever sent. An empty result, meaning the end of the channel, would fail here
        // too, because the senders live in `c` as long as the receiver does.
        EXPECT_EQ(*got, 1);
      }
      break;
    }
    case Wait::Oneshot: {
      auto [tx, rx] = runtime::oneshot<int>();
      // The shared_ptr keeps the closure copyable while it owns the sender, which lives until the
      // last copy of the closure is gone.
      auto deliver = [tx = std::make_shared<runtime::OneshotSender<int>>(std::move(tx))] {
        spin_briefly();
        tx->send(3);
      };
      auto delivering = runtime::spawn_blocking(std::move(deliver));
      auto got = co_await runtime::timeout(limit, rx.receive());
      if (got) {
        EXPECT_EQ(*got, 3);
      }
      co_await std::move(delivering);
      break;
    }
    case Wait::Watch: {
      // Sent before subscribing, so this send is not a change for the new receiver, which has to
      // wait for a later one. Reading and sending are two steps that other coroutines can come
      // between; that does no harm, as the value is never checked.
      c->latest.first.send(c->latest.first.borrow() + 1);
      auto rx = c->latest.first.subscribe();
      auto bump = [c] {
        spin_briefly();
        c->latest.first.send(0);
      };
      auto bumping = runtime::spawn_blocking(std::move(bump));
      // The result is ignored: the change may come from `bump`, from another coroutine of this
      // kind, or not before the limit.
      co_await runtime::timeout(limit, rx.changed());
      co_await std::move(bumping);
      break;
    }
    case Wait::Token: {
      runtime::CancellationToken token;
      auto fire = [token] {
        spin_briefly();
        token.cancel();
      };
      auto firing = runtime::spawn_blocking(std::move(fire));
      co_await runtime::timeout(limit, token.cancelled());
      co_await std::move(firing);
      break;
    }
    case Wait::Join: {
      // The task's sleep and the limit come from the same range, so the join is given up about as
      // often as it succeeds.
      auto task = runtime::spawn(sleep_then(jitter(rng)));
      auto joined = co_await runtime::timeout(limit, task.join());
      if (joined) {
        EXPECT_TRUE(*joined);
      }
      break;
    }
    case Wait::Sleep: {
      auto r = co_await runtime::timeout(limit, sleep_then(jitter(rng)));
      if (r) {
        EXPECT_EQ(*r, 1);
      }
      break;
    }
  }
  // Reached whether the wait was served or timed out, so the total falls short only if a coroutine
  // ends early.
  c->finished_rounds.fetch_add(1);
}

// Holding `c` by value keeps the shared state alive as long as any coroutine runs. Each coroutine
// has its own generator, as one shared between threads would be a data race.
awaitable<void> churn(std::shared_ptr<Contended> c, Wait kind, unsigned seed) {
  std::minstd_rand rng(seed);
  for (int i = 0; i < kRounds; ++i) co_await one_round(c, kind, rng);
}

// Runs `body` on the shared executor itself, outside any task strand, the way code
// that is not a spawned task calls into the runtime.
std::future<void> start_unstranded(awaitable<void> body) {
  // Shared with the completion handler, which runs after this function has returned. An exception
  // from the body is stored and thrown again by the caller's `get()`.
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  boost::asio::co_spawn(runtime::executor(), std::move(body), [done](std::exception_ptr e) {
    if (e) done->set_exception(e);
    else done->set_value();
  });
  return future;
}

// Leftover senders or a lost lock/permit would show here.
void expect_nothing_held(Contended& c) {
  // Call this only after the coroutines have ended, since one still running may rightly hold the
  // lock. The guard obtained here is a temporary, released at the end of the statement.
  EXPECT_TRUE(c.mutex.try_lock().has_value());
  EXPECT_EQ(c.mutex.waiting(), 0u);
  // Must equal the number of permits `Contended` starts with.
  EXPECT_EQ(c.semaphore.available(), 2u);
  EXPECT_EQ(c.queue.first.waiting_senders(), 0u);
}

TEST(CancellationRace, TimeoutsAndTokensFiringAsWaitsParkLoseNothing) {
  for (bool stranded : {false, true}) {
    SCOPED_TRACE(stranded ? "spawned tasks" : "coroutines on the shared executor");
    auto c = std::make_shared<Contended>();
    std::vector<std::future<void>> plain;
    std::vector<runtime::JoinHandle<void>> tasks;
    // Starts again at 1 for each pass, so both ways of running use the same random sequences, with
    // a different seed for each coroutine.
    unsigned seed = 1;
    for (Wait kind : kAllWaits) {
      // The channel has a single consumer.
      const int coroutines = kind == Wait::Receive ? 1 : kCoroutinesPerKind;
      for (int i = 0; i < coroutines; ++i) {
        if (stranded) tasks.push_back(runtime::spawn(churn(c, kind, seed++)));
        else plain.push_back(start_unstranded(churn(c, kind, seed++)));
      }
    }
    for (auto& f : plain) EXPECT_NO_THROW(f.get());
    for (auto& t : tasks) EXPECT_TRUE(runtime::block_on(t.join()));
    // Ten kinds with 3 coroutines and one with a single coroutine make 31, and 31 * 150 rounds
    // give 4650.
    EXPECT_EQ(c->finished_rounds.load(),
              ((static_cast<int>(std::size(kAllWaits)) - 1) * kCoroutinesPerKind + 1) * kRounds);
    expect_nothing_held(*c);
  }
}

// Never returns by itself, so a join that reports Cancelled can only come from the abort.
awaitable<void> churn_forever(std::shared_ptr<Contended> c, Wait kind, unsigned seed) {
  std::minstd_rand rng(seed);
  for (;;) co_await one_round(c, kind, rng);
}

TEST(CancellationRace, AbortAtRandomInstantsEndsTasksCleanly) {
  // One state serves all twelve rounds, so whatever an abort leaves behind stays in the way of
  // later rounds and is still there for the final check.
  auto c = std::make_shared<Contended>();
  std::minstd_rand rng(7);
  for (int round = 0; round < 12; ++round) {
    std::vector<runtime::JoinHandle<void>> tasks;
    // Steps of 50 leave room for the eleven seeds of a round: 100 to 110, then 150 to 160.
    unsigned seed = 100 + round * 50;
    for (Wait kind : kAllWaits) tasks.push_back(runtime::spawn(churn_forever(c, kind, seed++)));
    // Up to 1.5 ms for the tasks to get going. The pauses between the aborts below are at most 15
    // µs, so the remaining tasks are hit at different points of their waits.
    std::this_thread::sleep_for(jitter(rng) * 10);
    for (auto& t : tasks) {
      t.abort();
      std::this_thread::sleep_for(jitter(rng) / 10);
    }
    for (auto& t : tasks) {
      auto r = runtime::block_on(t.join());
      // Stops the test if there is a value, because `error()` below may be read only when there is
      // none.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), runtime::JoinError::Cancelled);
    }
  }
  expect_nothing_held(*c);
}

}  // namespace
