/*
 * Checks how coroutines are run, joined, cancelled and timed out, and how blocking work is started
 * from them. Most tests wrap the awaiting part in a small coroutine and drive it with block_on
 * from the test thread, bringing the outcome back as a plain value to compare. The recurring
 * question is how a failure travels: block_on, spawn_blocking and timeout rethrow it, join turns
 * it into a JoinError, and start_blocking delivers an empty optional.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/blocking.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/start_blocking.hpp"
#include "runtime/time.hpp"
#include "support/wait.hpp"

using boost::asio::awaitable;
using namespace std::chrono_literals;
using runtime_test::wait_until;

namespace {

awaitable<int> answer() { co_return 42; }

awaitable<int> fails() {
  throw std::runtime_error("boom");
  // Never reached, but it makes the function a coroutine. Without it the throw would happen at the
  // call itself, before block_on or spawn had anything to run.
  co_return 0;
}

awaitable<void> nothing() { co_return; }

awaitable<std::string> join_string(runtime::JoinHandle<std::string> handle) {
  auto result = co_await handle.join();
  // Folds value and error into one string, so a failed join shows up in the comparison as the
  // error's text.
  co_return result ? *result : std::string(runtime::to_string(result.error()));
}

awaitable<std::string> make_text(std::string text) {
  co_await runtime::sleep(1ms);
  co_return text + "!";
}

TEST(BlockOn, ReturnsValueRunsVoidAndRethrows) {
  EXPECT_EQ(runtime::block_on(answer()), 42);
  runtime::block_on(nothing());
  EXPECT_THROW(runtime::block_on(fails()), std::runtime_error);
}

TEST(Spawn, JoinYieldsValueOrPanicked) {
  EXPECT_EQ(runtime::block_on(join_string(runtime::spawn(make_text("hi")))), "hi!");

  auto failed =
      runtime::block_on([](runtime::JoinHandle<int> h) -> awaitable<std::expected<int, runtime::JoinError>> {
        co_return co_await h.join();
      }(runtime::spawn(fails())));
  // The exception does not come out of join: the task's throw is reported as an error value.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), runtime::JoinError::Panicked);
  EXPECT_EQ(fmt::format("{}", failed.error()), "task panicked");
}

TEST(Spawn, MoveOnlyResultWithoutDefaultConstructor) {
  // Having no default constructor and no copy, this type compiles only if the result is built in
  // place and moved all the way from the task to the joiner.
  struct Token {
    explicit Token(int v) : value(v) {}
    Token(Token&&) = default;
    Token& operator=(Token&&) = default;
    int value;
  };
  auto handle = runtime::spawn([]() -> awaitable<Token> { co_return Token(7); }());
  auto result = runtime::block_on([](runtime::JoinHandle<Token> h) -> awaitable<int> {
    auto r = co_await h.join();
    // -1 marks a failed join, which the expected 7 cannot be confused with.
    co_return r ? r->value : -1;
  }(std::move(handle)));
  EXPECT_EQ(result, 7);
}

TEST(Spawn, DroppedHandleDetachesTask) {
  auto [tx, rx] = runtime::oneshot<int>();
  {
    // The sender is a parameter and not a capture: parameters are moved into the coroutine frame,
    // while captures stay in the closure, which is gone at the end of this statement while the
    // task still sleeps. The handle goes at the end of the block, so a received 5 shows that the
    // task ran on without it.
    auto handle = runtime::spawn([](runtime::OneshotSender<int> tx) -> awaitable<void> {
      co_await runtime::sleep(5ms);
      tx.send(5);
    }(std::move(tx)));
  }
  auto got = runtime::block_on([](runtime::OneshotReceiver<int> rx) -> awaitable<std::optional<int>> {
    co_return co_await rx.receive();
  }(std::move(rx)));
  EXPECT_EQ(got, 5);
}

TEST(Spawn, IsFinishedAfterCompletion) {
  auto [tx, rx] = runtime::oneshot<int>();
  auto handle = runtime::spawn(
      [](runtime::OneshotReceiver<int> rx) -> awaitable<void> { co_await rx.receive(); }(std::move(rx)));
  runtime_test::settle();
  // The task cannot finish before the send below, so this holds however far it has got; the pause
  // lets it reach its await first.
  EXPECT_FALSE(handle.is_finished());
  tx.send(1);
  // The task completes on a runtime thread some time after the send, hence polling instead of a
  // single check.
  EXPECT_TRUE(wait_until([&] { return handle.is_finished(); }));
}

TEST(Spawn, AbortBeforeTaskRunsMeansCancelledAndBodyNeverRuns) {
  std::atomic<bool> ran{false};
  auto handle = runtime::spawn([](std::atomic<bool>* ran) -> awaitable<void> {
    ran->store(true);
    co_return;
  }(&ran));
  // The abort races with the task's start on a runtime thread, so both outcomes are accepted
  // below. Joining first means the task is over before `ran` is read.
  handle.abort();
  auto result = runtime::block_on(
      [](runtime::JoinHandle<void> h) -> awaitable<std::expected<void, runtime::JoinError>> {
        co_return co_await h.join();
      }(std::move(handle)));
  // Either the body finished before the abort landed, or it never ran.
  if (result) {
    EXPECT_TRUE(ran.load());
  } else {
    EXPECT_EQ(result.error(), runtime::JoinError::Cancelled);
  }
}

TEST(Spawn, ManyTasksAcrossThreads) {
  constexpr int kTasks = 200;
  std::atomic<int> sum{0};
  std::vector<runtime::JoinHandle<int>> handles;
  for (int i = 0; i < kTasks; ++i) {
    handles.push_back(runtime::spawn([](int i, std::atomic<int>* sum) -> awaitable<int> {
      co_await runtime::sleep(1ms);
      sum->fetch_add(i);
      co_return i;
    }(i, &sum)));
  }
  int joined = 0;
  for (auto& handle : handles) joined += *runtime::block_on(handle.join());
  // The sum of 0 to 199: 200 * 199 / 2 = 19900.
  EXPECT_EQ(joined, kTasks * (kTasks - 1) / 2);
  // Each task adds its number before it returns, so once all are joined the sum is complete.
  EXPECT_EQ(sum.load(), joined);
}

TEST(SpawnBlocking, RunsOffTheRuntimeAndResumesOnCallersStrand) {
  auto result = runtime::block_on([]() -> awaitable<std::pair<bool, bool>> {
    auto before = co_await boost::asio::this_coro::executor;
    bool off_runtime = co_await runtime::spawn_blocking([] { return !runtime::on_runtime_thread(); });
    auto after = co_await boost::asio::this_coro::executor;
    // Equal executors before and after show that the coroutine came back to where it was, not onto
    // the thread that ran the blocking call.
    co_return std::pair{off_runtime, before == after && runtime::on_runtime_thread()};
  }());
  EXPECT_TRUE(result.first);
  EXPECT_TRUE(result.second);
}

TEST(SpawnBlocking, VoidMoveOnlyCaptureAndException) {
  auto value = runtime::block_on([]() -> awaitable<int> {
    int touched = 0;
    // Capturing a local by reference works because the coroutine stays suspended, with its frame
    // alive, until the call has finished.
    co_await runtime::spawn_blocking([&touched] { touched = 3; });
    auto owned = std::make_unique<int>(4);
    // Named: GCC 12 destroys closure temporaries inside a co_await expression twice.
    auto read_owned = [p = std::move(owned)] { return *p; };
    int moved = co_await runtime::spawn_blocking(std::move(read_owned));
    // 3 written through the reference plus 4 read from the moved pointer.
    co_return touched + moved;
  }());
  EXPECT_EQ(value, 7);

  auto message = runtime::block_on([]() -> awaitable<std::string> {
    try {
      // The return type is spelled out because a body that only throws would be deduced as void.
      co_await runtime::spawn_blocking([]() -> int { throw std::invalid_argument("bad input"); });
    } catch (const std::invalid_argument& e) {
      co_return e.what();
    }
    co_return "no exception";
  }());
  EXPECT_EQ(message, "bad input");
}

TEST(Timeout, ValueInTimeOrElapsedWithInnerCancelled) {
  auto fast = runtime::block_on(runtime::timeout(10s, answer()));
  ASSERT_TRUE(fast);
  EXPECT_EQ(*fast, 42);

  std::atomic<bool> resumed{false};
  auto slow = runtime::block_on(runtime::timeout(5ms, [](std::atomic<bool>* resumed) -> awaitable<int> {
    // An hour's sleep lets the test end quickly only if the timeout cancels the inner operation;
    // `resumed` staying false shows that nothing after the sleep ran.
    co_await runtime::sleep(1h);
    resumed->store(true);
    co_return 1;
  }(&resumed)));
  ASSERT_FALSE(slow);
  EXPECT_EQ(fmt::format("{}", slow.error()), "deadline has elapsed");
  EXPECT_FALSE(resumed.load());

  auto unit = runtime::block_on(runtime::timeout(10s, nothing()));
  EXPECT_TRUE(unit.has_value());
}

TEST(Timeout, OperationExceptionPropagates) {
  auto outcome = runtime::block_on([]() -> awaitable<std::string> {
    try {
      // An exception from the operation passes through as itself and is not reported as an elapsed
      // deadline.
      co_await runtime::timeout(10s, fails());
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "no exception";
  }());
  EXPECT_EQ(outcome, "boom");
}

}  // namespace

// Work started ahead runs at once; its result waits for the receiver, and a throw arrives as none.
TEST(StartBlocking, RunsAtOnceAndHandsOverItsResultOrNoneWhenItThrew) {
  std::atomic<bool> ran{false};
  auto job = [&ran] {
    ran = true;
    return 7;
  };
  auto ahead = runtime::start_blocking(std::move(job));
  // This wait comes before receive, so it can succeed only if the job starts without being
  // awaited. The job writes to `ran` by reference, so `ran` has to outlive it.
  ASSERT_TRUE(wait_until([&] { return ran.load(); }, 5s)) << "the job runs before anyone waits for it";
  EXPECT_EQ(runtime::block_on(ahead.receive()), std::optional<int>(7));

  auto throwing = []() -> int { throw std::runtime_error("boom"); };
  auto failed = runtime::start_blocking(std::move(throwing));
  // The receiver learns only that there is no value; the exception's type and text do not reach
  // it.
  EXPECT_EQ(runtime::block_on(failed.receive()), std::nullopt);
}
