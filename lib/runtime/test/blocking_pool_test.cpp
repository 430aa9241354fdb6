#include "blocking_pool.hpp"

#include <atomic>
#include <future>
#include <latch>

#include <gtest/gtest.h>

#include "support/wait.hpp"

using runtime::detail::BlockingPool;
using runtime_test::wait_until;

namespace {

TEST(BlockingPool, JobsOneAfterAnotherShareOneThread) {
  BlockingPool pool(4);
  EXPECT_EQ(pool.threads(), 0u);
  std::atomic<int> ran{0};
  for (int i = 1; i <= 10; ++i) {
    pool.post([&ran] { ++ran; });
    ASSERT_TRUE(wait_until([&] { return ran == i && pool.idle_threads() == 1; }));
  }
  EXPECT_EQ(pool.threads(), 1u);
  pool.stop_and_join();
}

TEST(BlockingPool, JobsAtTheSameTimeGetThreadsUpToTheLimit) {
  BlockingPool pool(3);
  // Three jobs that each wait for the other two: they finish only when run side by side.
  std::latch together(3);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    pool.post([&] {
      together.arrive_and_wait();
      ++done;
    });
  }
  ASSERT_TRUE(wait_until([&] { return done == 3; }));
  EXPECT_EQ(pool.threads(), 3u);

  // With every thread held, more jobs queue instead of starting threads, and run once one is free.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 5; ++i) {
    pool.post([&, opened] {
      ++started;
      opened.wait();
    });
  }
  EXPECT_EQ(pool.threads(), 3u);
  ASSERT_TRUE(wait_until([&] { return started == 3; }));
  gate.set_value();
  ASSERT_TRUE(wait_until([&] { return started == 5; }));
  EXPECT_EQ(pool.threads(), 3u);
  pool.stop_and_join();
}

TEST(BlockingPool, StoppedPoolRunsNoMoreJobs) {
  BlockingPool pool(2);
  std::atomic<bool> ran{false};
  pool.post([] {});
  pool.stop_and_join();
  EXPECT_EQ(pool.threads(), 0u);
  pool.post([&ran] { ran = true; });
  EXPECT_EQ(pool.threads(), 0u);
  EXPECT_FALSE(ran);
}

}  // namespace
