/*
 * Checks that the coroutine mutex and semaphore exclude each other's holders and hand over in
 * arrival order. The test thread first takes the lock or the permits itself, queues tasks behind
 * them one by one, then releases and compares the order the tasks recorded. Tasks get raw pointers
 * to the test's locals, so those locals have to outlive them; the joins before the final checks
 * see to that and also make the tasks' writes visible to the test thread.
 */
#include "runtime/mutex.hpp"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "support/wait.hpp"

using boost::asio::awaitable;
using runtime_test::wait_until;

namespace {

awaitable<void> lock_and_record(runtime::Mutex* mutex, std::vector<int>* order, int id,
                                runtime::OneshotReceiver<int>* hold) {
  // The guard lives until the coroutine ends, so the push below needs no other protection. With a
  // null `hold` the lock is released right after the push.
  auto guard = co_await mutex->lock();
  order->push_back(id);
  if (hold) co_await hold->receive();  // keep the lock until the test lets go
}

awaitable<void> acquire_and_record(runtime::Semaphore* semaphore, std::vector<int>* order,
                                   runtime::Mutex* order_lock, int id) {
  // A permit does not exclude other permit holders, so `order` has a lock of its own. Locals are
  // destroyed in reverse order: the order lock is free again before the permit passes to the next
  // waiter.
  auto permit = co_await semaphore->acquire();
  auto guard = co_await order_lock->lock();
  order->push_back(id);
}

TEST(Mutex, WaitersAreServedInArrivalOrderAndNobodyBargesIn) {
  runtime::Mutex mutex;
  std::vector<int> order;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(mutex.try_lock());

  auto [release_first, hold_first] = runtime::oneshot<int>();
  std::vector<runtime::JoinHandle<void>> tasks;
  for (int id = 0; id < 5; ++id) {
    tasks.push_back(runtime::spawn(lock_and_record(&mutex, &order, id, id == 0 ? &hold_first : nullptr)));
    // Spawned tasks may start on different threads, so the next one is spawned only once this one
    // is counted as waiting. Without this the arrival order would be random.
    ASSERT_TRUE(wait_until([&] { return mutex.waiting() == static_cast<std::size_t>(id + 1); }));
  }
  held.reset();
  // The lock went straight to the oldest waiter: a newcomer cannot take it.
  EXPECT_FALSE(mutex.try_lock());
  release_first.send(1);
  for (auto& task : tasks) EXPECT_TRUE(runtime::block_on(task.join()));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(mutex.try_lock());
}

awaitable<void> increment_under_lock(runtime::Mutex* mutex, int* counter, int times) {
  for (int i = 0; i < times; ++i) {
    auto guard = co_await mutex->lock();
    // Reading, suspending and then writing makes a missing lock visible: two tasks that both saw
    // 10 would both write 11 and lose one increment.
    int seen = *counter;
    co_await runtime::sleep(std::chrono::microseconds(0));  // hold it across a suspension
    *counter = seen + 1;
  }
}

TEST(Mutex, ExcludesAcrossThreads) {
  runtime::Mutex mutex;
  int counter = 0;
  std::vector<runtime::JoinHandle<void>> tasks;
  for (int i = 0; i < 8; ++i) tasks.push_back(runtime::spawn(increment_under_lock(&mutex, &counter, 200)));
  for (auto& task : tasks) EXPECT_TRUE(runtime::block_on(task.join()));
  // 8 tasks times 200 increments.
  EXPECT_EQ(counter, 1600);
}

TEST(Semaphore, PermitsAndFifoHandOff) {
  runtime::Semaphore semaphore(2);
  runtime::Mutex order_lock;
  std::vector<int> order;
  auto first = semaphore.try_acquire();
  auto second = semaphore.try_acquire();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(semaphore.available(), 0u);
  EXPECT_FALSE(semaphore.try_acquire());

  std::vector<runtime::JoinHandle<void>> tasks;
  for (int id = 0; id < 4; ++id) {
    tasks.push_back(runtime::spawn(acquire_and_record(&semaphore, &order, &order_lock, id)));
    ASSERT_TRUE(wait_until([&] { return semaphore.waiting() == static_cast<std::size_t>(id + 1); }));
  }
  // One permit comes back: the queue drains through it in arrival order while
  // the other stays with us.
  first.reset();
  for (auto& task : tasks) EXPECT_TRUE(runtime::block_on(task.join()));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  // The returned permit has passed through all four tasks and is free again, while `second` is
  // still held.
  EXPECT_EQ(semaphore.available(), 1u);
  second.reset();
  EXPECT_EQ(semaphore.available(), 2u);
}

}  // namespace
