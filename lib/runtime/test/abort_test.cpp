/*
 * Checks that a task aborted while it waits never runs past its await, for each kind of wait the
 * runtime offers here, and that what it was about to be handed is not lost. wait_on sets the stage
 * to 1 before the await and to 2 after it; the parameterised test aborts in between and only then
 * releases what was awaited. Separate tests cover trees of cancellation tokens and race.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/blocking.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/channel.hpp"
#include "runtime/mutex.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "runtime/watch.hpp"
#include "support/wait.hpp"

using boost::asio::awaitable;
using namespace std::chrono_literals;
using runtime_test::wait_until;

namespace {

enum class Await {
  Sleep,
  Lock,
  Acquire,
  Receive,
  Send,
  Oneshot,
  Watch,
  Token,
  Join,
  Blocking,
  Timeout,
  Race
};

// The task that the Join case waits for: it ends once inner_once is sent. The receiver stays in
// Primitives, so that must outlive the task.
awaitable<void> wait_oneshot(runtime::OneshotReceiver<int>* rx) { co_await rx->receive(); }

// Everything the waits need, set up so that each has to suspend: the lock and the only permit are
// taken, one channel is empty, the other full. Members are initialised in the order declared, so
// held must follow mutex, permit must follow semaphore and unblocked must follow unblock.
struct Primitives {
  runtime::Mutex mutex;
  std::optional<runtime::MutexGuard> held = mutex.try_lock();
  runtime::Semaphore semaphore{1};
  std::optional<runtime::SemaphorePermit> permit = semaphore.try_acquire();
  std::pair<runtime::Sender<int>, runtime::Receiver<int>> empty = runtime::channel<int>(1);
  std::pair<runtime::Sender<int>, runtime::Receiver<int>> full = runtime::channel<int>(1);
  std::pair<runtime::OneshotSender<int>, runtime::OneshotReceiver<int>> once = runtime::oneshot<int>();
  std::pair<runtime::WatchSender<int>, runtime::WatchReceiver<int>> latest = runtime::watch<int>(0);
  runtime::CancellationToken token;
  std::pair<runtime::OneshotSender<int>, runtime::OneshotReceiver<int>> inner_once = runtime::oneshot<int>();
  std::optional<runtime::JoinHandle<void>> inner;
  std::promise<void> unblock;
  std::shared_future<void> unblocked = unblock.get_future().share();
  std::atomic<bool> blocking_done{false};

  // Takes the single place in the channel, so that the next send has to wait.
  Primitives() { EXPECT_TRUE(full.first.try_send(0).has_value()); }

  // Does whatever would end the wait, after the waiting task was aborted.
  void release(Await kind) {
    switch (kind) {
      case Await::Lock: held.reset(); break;
      case Await::Acquire: permit.reset(); break;
      case Await::Receive: (void)empty.first.try_send(7); break;
      // The channel stays full; the test checks instead that the aborted sender has left the
      // queue.
      case Await::Send: break;
      case Await::Oneshot: once.first.send(1); break;
      case Await::Watch: latest.first.send(1); break;
      case Await::Token: token.cancel(); break;
      case Await::Join: inner_once.first.send(1); break;
      case Await::Blocking: unblock.set_value(); break;
      // The remaining kinds wait for an hour, so only the abort can end them in time.
      default: break;
    }
  }
};

// A final stage of 2 would mean that the await returned and the body went on.
awaitable<void> wait_on(Primitives* p, Await kind, std::atomic<int>* stage) {
  stage->store(1);
  switch (kind) {
    case Await::Sleep: co_await runtime::sleep(1h); break;
    case Await::Lock: {
      auto guard = co_await p->mutex.lock();
      break;
    }
    case Await::Acquire: {
      auto permit = co_await p->semaphore.acquire();
      break;
    }
    case Await::Receive: co_await p->empty.second.receive(); break;
    case Await::Send: co_await p->full.first.send(1); break;
    case Await::Oneshot: co_await p->once.second.receive(); break;
    case Await::Watch: co_await p->latest.second.changed(); break;
    case Await::Token: co_await p->token.cancelled(); break;
    case Await::Join: co_await p->inner->join(); break;
    case Await::Blocking: {
      // The abort does not end this job: it holds its thread until release() sets the promise, and
      // it uses p until then.
      auto job = [p] {
        p->unblocked.wait();
        p->blocking_done.store(true);
      };
      co_await runtime::spawn_blocking(job);
      break;
    }
    case Await::Timeout: co_await runtime::timeout(1h, runtime::sleep(1h)); break;
    // Nobody else holds this new token, so it cannot be what ends the race.
    case Await::Race: co_await runtime::race(runtime::CancellationToken(), runtime::sleep(1h)); break;
  }
  stage->store(2);
}

class AbortWhileWaiting : public ::testing::TestWithParam<Await> {};

TEST_P(AbortWhileWaiting, TaskNeverRunsPastItsAwait) {
  const Await kind = GetParam();
  Primitives p;
  // Must come before the waiting task is spawned, since wait_on dereferences p->inner.
  if (kind == Await::Join) p.inner.emplace(runtime::spawn(wait_oneshot(&p.inner_once.second)));

  std::atomic<int> stage{0};
  auto task = runtime::spawn(wait_on(&p, kind, &stage));
  ASSERT_TRUE(wait_until([&] { return stage.load() == 1; }));
  // Stage 1 is stored before the await and shows only that the task has started. For these three
  // kinds the number of waiters shows that it is really queued.
  if (kind == Await::Lock) {
    ASSERT_TRUE(wait_until([&] { return p.mutex.waiting() == 1; }));
  }
  if (kind == Await::Acquire) {
    ASSERT_TRUE(wait_until([&] { return p.semaphore.waiting() == 1; }));
  }
  if (kind == Await::Send) {
    ASSERT_TRUE(wait_until([&] { return p.full.first.waiting_senders() == 1; }));
  }
  runtime_test::settle();

  task.abort();
  // Following right after the abort, the release may still hand something to the task that is
  // being stopped, which is the race under test.
  p.release(kind);
  auto result = runtime::block_on(task.join());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), runtime::JoinError::Cancelled);
  runtime_test::settle();
  EXPECT_EQ(stage.load(), 1);

  // Whatever the aborted task was handed goes back; nothing is lost.
  switch (kind) {
    // The first holder let go in release(), so this fails only if the aborted task kept the lock.
    case Await::Lock: EXPECT_TRUE(p.mutex.try_lock()); break;
    case Await::Acquire: EXPECT_EQ(p.semaphore.available(), 1u); break;
    case Await::Receive:
      // The 7 was sent after the abort and must still be in the channel, not gone with the aborted
      // receiver.
      EXPECT_EQ(runtime::block_on([](runtime::Receiver<int>* rx) -> awaitable<std::optional<int>> {
                  co_return co_await rx->receive();
                }(&p.empty.second)),
                7);
      break;
    case Await::Send: EXPECT_EQ(p.full.first.waiting_senders(), 0u); break;
    // Also keeps p alive until the job has made its last use of it.
    case Await::Blocking: EXPECT_TRUE(wait_until([&] { return p.blocking_done.load(); })); break;
    // Aborting the task that joins leaves the joined one alone: it ends normally, with a value and
    // not an error.
    case Await::Join: EXPECT_TRUE(runtime::block_on(p.inner->join())); break;
    default: break;
  }
}

INSTANTIATE_TEST_SUITE_P(Primitives, AbortWhileWaiting,
                         ::testing::Values(Await::Sleep, Await::Lock, Await::Acquire, Await::Receive,
                                           Await::Send, Await::Oneshot, Await::Watch, Await::Token,
                                           Await::Join, Await::Blocking, Await::Timeout, Await::Race));

TEST(CancellationToken, ChildrenFollowParentButNotTheOtherWay) {
  runtime::CancellationToken parent;
  auto child = parent.child_token();
  auto grandchild = child.child_token();
  auto sibling = parent.child_token();
  // Cancelled first, to show that neither the parent nor another child of it is affected.
  sibling.cancel();
  EXPECT_FALSE(parent.is_cancelled());
  EXPECT_FALSE(child.is_cancelled());

  // The token is a parameter, not a capture: the lambda object is gone after this statement, while
  // the coroutine's frame keeps its own copy.
  auto waiting = runtime::spawn(
      [](runtime::CancellationToken t) -> awaitable<void> { co_await t.cancelled(); }(grandchild));
  runtime_test::settle();
  EXPECT_FALSE(waiting.is_finished());
  parent.cancel();
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_TRUE(grandchild.is_cancelled());
  // Waiting for a token ends normally when it is cancelled, so the join reports success, not
  // JoinError::Cancelled.
  EXPECT_TRUE(runtime::block_on(waiting.join()));
  EXPECT_TRUE(parent.child_token().is_cancelled());
  // Already cancelled: completes at once.
  runtime::block_on(parent.cancelled());
}

TEST(Race, TokenStopsOperationOrOperationWins) {
  runtime::CancellationToken token;
  std::atomic<bool> resumed{false};
  auto racing = runtime::spawn(runtime::race(token, [](std::atomic<bool>* resumed) -> awaitable<int> {
    co_await runtime::sleep(1h);
    resumed->store(true);
    co_return 1;
  }(&resumed)));
  runtime_test::settle();
  token.cancel();
  auto stopped = runtime::block_on(racing.join());
  // Two results are nested here: the task itself ended normally, and the value it returned, the
  // outcome of the race, holds the error.
  ASSERT_TRUE(stopped);
  ASSERT_FALSE(*stopped);
  EXPECT_EQ(fmt::format("{}", stopped->error()), "operation was cancelled");
  EXPECT_FALSE(resumed.load());

  auto won = runtime::block_on(
      runtime::race(runtime::CancellationToken(), []() -> awaitable<std::string> { co_return "done"; }()));
  EXPECT_EQ(won, "done");
  // The token was cancelled above, and it wins even against an operation that would finish at
  // once.
  EXPECT_FALSE(runtime::block_on(runtime::race(token, []() -> awaitable<void> { co_return; }())));
}

}  // namespace
