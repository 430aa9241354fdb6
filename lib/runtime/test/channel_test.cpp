/*
 * Checks the channel, oneshot and watch handles from the plain test thread, which runs short
 * coroutines to their end with `block_on` and spawns those that have to be left waiting. Before
 * acting on a waiting sender, a test polls `waiting_senders()` until it is queued, so the outcome
 * doesn't depend on thread timing. Moving a handle into an inner block destroys it there, and so
 * ends one side in the middle of a test. The larger tests race many tasks and then check that
 * nothing was lost.
 */
#include "runtime/channel.hpp"

#include <atomic>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "runtime/watch.hpp"
#include "support/wait.hpp"

using boost::asio::awaitable;
using runtime_test::wait_until;

namespace {

// Takes the sender by value, so the coroutine keeps the channel open while it waits. `receive_one`
// and `drain` borrow the receiver by pointer instead, so the test can go on using it and must keep
// it alive.
awaitable<bool> send_one(runtime::Sender<int> tx, int value) { co_return co_await tx.send(value); }

awaitable<std::optional<int>> receive_one(runtime::Receiver<int>* rx) { co_return co_await rx->receive(); }

// Returns only when the channel has ended. Drop the test's own sender first, or this waits
// forever.
awaitable<std::vector<int>> drain(runtime::Receiver<int>* rx) {
  std::vector<int> values;
  while (auto value = co_await rx->receive()) values.push_back(*value);
  co_return values;
}

TEST(Channel, RoomOfOneHoldsExactlyOneValue) {
  auto [tx, rx] = runtime::channel<int>(1);
  EXPECT_TRUE(runtime::block_on(send_one(tx, 1)));
  auto second = runtime::spawn(send_one(tx, 2));
  ASSERT_TRUE(wait_until([&] { return tx.waiting_senders() == 1; }));
  // Being queued is not enough: the pause gives a wrongly admitted send time to finish before the
  // next check.
  runtime_test::settle();
  EXPECT_FALSE(second.is_finished());
  EXPECT_EQ(tx.try_send(3).error(), runtime::TrySendError::Full);

  // Taking 1 frees the only place, which lets the waiting send put in its 2 and finish.
  EXPECT_EQ(runtime::block_on(receive_one(&rx)), 1);
  EXPECT_EQ(runtime::block_on(second.join()), true);
  EXPECT_EQ(runtime::block_on(receive_one(&rx)), 2);
}

TEST(Channel, WaitingSendersAreAdmittedInArrivalOrder) {
  auto [tx, rx] = runtime::channel<int>(1);
  ASSERT_TRUE(tx.try_send(0));
  std::vector<runtime::JoinHandle<bool>> senders;
  for (int value = 1; value <= 5; ++value) {
    senders.push_back(runtime::spawn(send_one(tx, value)));
    // Starts the next sender only once this one is queued. Spawned together, they could arrive in
    // any order, and the sequence expected below would not be certain.
    ASSERT_TRUE(wait_until([&] { return tx.waiting_senders() == static_cast<std::size_t>(value); }));
  }
  { auto drop = std::move(tx); }
  EXPECT_EQ(runtime::block_on(drain(&rx)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (auto& sender : senders) EXPECT_TRUE(runtime::block_on(sender.join()).value());
}

TEST(Channel, EndsWhenEverySenderIsGoneAfterDraining) {
  auto [tx, rx] = runtime::channel<int>(4);
  auto copy = tx;
  ASSERT_TRUE(tx.try_send(1));
  ASSERT_TRUE(copy.try_send(2));
  { auto drop = std::move(tx); }
  // The first sender is gone by now, so this succeeds only if the copy alone keeps the channel
  // open.
  ASSERT_TRUE(copy.try_send(3));
  { auto drop = std::move(copy); }
  EXPECT_EQ(runtime::block_on(drain(&rx)), (std::vector<int>{1, 2, 3}));
}

TEST(Channel, CloseRefusesSendsButKeepsQueuedValues) {
  auto [tx, rx] = runtime::channel<int>(1);
  ASSERT_TRUE(tx.try_send(1));
  auto waiting = runtime::spawn(send_one(tx, 2));
  ASSERT_TRUE(wait_until([&] { return tx.waiting_senders() == 1; }));
  rx.close();
  EXPECT_EQ(runtime::block_on(waiting.join()), false);
  EXPECT_FALSE(runtime::block_on(send_one(tx, 3)));
  // The 1 still fills the channel, so this also shows that Closed is reported ahead of Full.
  EXPECT_EQ(tx.try_send(4).error(), runtime::TrySendError::Closed);
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(runtime::block_on(receive_one(&rx)), 1);
  // Empty rather than 2: the value of the sender turned away by the close never got into the
  // queue.
  EXPECT_EQ(runtime::block_on(receive_one(&rx)), std::nullopt);
}

TEST(Channel, DroppedReceiverTurnsSendersAway) {
  auto [tx, rx] = runtime::channel<int>(1);
  ASSERT_TRUE(tx.try_send(1));
  auto waiting = runtime::spawn(send_one(tx, 2));
  ASSERT_TRUE(wait_until([&] { return tx.waiting_senders() == 1; }));
  { auto drop = std::move(rx); }
  // The sender was already parked when the receiver went, so it has to be woken to learn of it.
  EXPECT_EQ(runtime::block_on(waiting.join()), false);
  EXPECT_FALSE(runtime::block_on(send_one(tx, 3)));
}

TEST(Channel, ZeroCapacityIsRefused) { EXPECT_THROW(runtime::channel<int>(0), std::invalid_argument); }

awaitable<void> produce(runtime::Sender<int> tx, int producer, int count) {
  // Packs the producer and the position into one number: 300042 is item 42 of producer 3. This
  // works while `count` is at most 100000.
  for (int i = 0; i < count; ++i) co_await tx.send(producer * 100000 + i);
}

TEST(Channel, ManyProducersAcrossThreadsLoseNothingAndKeepEachOrder) {
  for (std::size_t capacity : {1u, 3u}) {
    constexpr int kProducers = 6;
    constexpr int kEach = 500;
    auto [tx, rx] = runtime::channel<int>(capacity);
    // Each task owns a copy of the sender. Once the test's own is dropped, the channel ends when
    // the last producer finishes, and that ends `drain`.
    for (int p = 0; p < kProducers; ++p) runtime::spawn(produce(tx, p, kEach));
    { auto drop = std::move(tx); }
    auto values = runtime::block_on(drain(&rx));
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kProducers * kEach)) << "capacity " << capacity;
    std::map<int, int> next;
    for (int value : values) {
      int producer = value / 100000;
      // Values of different producers may mix freely, but those of one must count up from 0. A
      // missing map entry starts at 0, which is the first position expected.
      EXPECT_EQ(value % 100000, next[producer]++) << "producer " << producer;
    }
  }
}

TEST(Oneshot, DeliversOnceAndReportsDroppedEnds) {
  {
    auto [tx, rx] = runtime::oneshot<std::string>();
    EXPECT_TRUE(tx.send("hello"));
    EXPECT_FALSE(tx.send("again"));
    // The receiver is passed as a parameter, which moves it into the coroutine's frame. A capture
    // would stay in the temporary lambda, which a coroutine must not outlive.
    auto got = runtime::block_on(
        [](runtime::OneshotReceiver<std::string> rx) -> awaitable<std::optional<std::string>> {
          co_return co_await rx.receive();
        }(std::move(rx)));
    EXPECT_EQ(got, "hello");
  }
  {
    auto [tx, rx] = runtime::oneshot<int>();
    auto waiting = runtime::spawn([](runtime::OneshotReceiver<int> rx) -> awaitable<std::optional<int>> {
      co_return co_await rx.receive();
    }(std::move(rx)));
    // Gives the receive time to park, so that dropping the sender has to wake it.
    runtime_test::settle();
    { auto drop = std::move(tx); }
    EXPECT_EQ(runtime::block_on(waiting.join()).value(), std::nullopt);
  }
  {
    auto [tx, rx] = runtime::oneshot<int>();
    { auto drop = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
  }
}

// The wake-ups a watcher needs to see `target`. It counts itself in `watching` once it has seen
// the first value, so that a producer that waits for every watcher sends only what they have not
// seen: a watcher that started late on a busy machine would otherwise find the last value at once.
awaitable<int> watch_until(runtime::WatchReceiver<int> rx, int target, std::atomic<int>* watching) {
  int wakeups = 0;
  bool behind = rx.borrow() < target;
  watching->fetch_add(1);
  while (behind) {
    // False means the sender went before the target was seen. The -1 then fails the caller's check
    // for more than 0 wake-ups.
    if (!co_await rx.changed()) co_return -1;
    ++wakeups;
    // Reads the value again instead of counting changes, since one wake-up may stand for several
    // sends. The count can therefore be far below `target`.
    behind = rx.borrow() < target;
  }
  co_return wakeups;
}

TEST(Watch, SendsRacingWithChangedAreNeverLost) {
  constexpr int kSends = 2000;
  constexpr int kWatchers = 4;
  auto [tx, rx] = runtime::watch<int>(0);
  std::atomic<int> watching{0};
  std::vector<runtime::JoinHandle<int>> watchers;
  for (int i = 0; i < kWatchers; ++i)
    watchers.push_back(runtime::spawn(watch_until(tx.subscribe(), kSends, &watching)));
  auto producer =
      runtime::spawn([](runtime::WatchSender<int>* tx, std::atomic<int>* watching) -> awaitable<void> {
        while (watching->load() < kWatchers) co_await runtime::sleep(std::chrono::microseconds(0));
        for (int i = 1; i <= kSends; ++i) {
          tx->send(i);
          // The pause after every seventh send lets watchers go back to waiting, so sends meet
          // them both parked and still busy.
          if (i % 7 == 0) co_await runtime::sleep(std::chrono::microseconds(0));
        }
      }(&tx, &watching));
  EXPECT_TRUE(runtime::block_on(producer.join()));
  for (auto& watcher : watchers) {
    // A lost wake-up would leave the watcher waiting forever; the limit turns that into a failed
    // test.
    auto wakeups = runtime::block_on(runtime::timeout(std::chrono::seconds(20), watcher.join()));
    ASSERT_TRUE(wakeups) << "a watcher missed the last send";
    EXPECT_GT(wakeups->value(), 0);
  }
  EXPECT_EQ(rx.borrow(), kSends);
}

TEST(Watch, CoalescesUnseenSendsAndEndsWithSender) {
  auto [tx, rx] = runtime::watch<std::monostate>({});
  // Copied before the sends, so it has its own record of what was seen and must report the change
  // as well.
  auto copy = rx;
  tx.send({});
  tx.send({});
  tx.send({});
  auto count_changes = [](runtime::WatchReceiver<std::monostate> rx) -> awaitable<int> {
    int changes = 0;
    while (co_await rx.changed()) ++changes;
    co_return changes;
  };
  // Subscribed after the three sends, so it counts them as seen and gets only the end: 0 changes,
  // against 1 for the two receivers that were there before.
  auto late = tx.subscribe();
  auto counting = runtime::spawn(count_changes(rx));
  auto counting_copy = runtime::spawn(count_changes(copy));
  auto counting_late = runtime::spawn(count_changes(late));
  runtime_test::settle();
  { auto drop = std::move(tx); }
  EXPECT_EQ(runtime::block_on(counting.join()).value(), 1);
  EXPECT_EQ(runtime::block_on(counting_copy.join()).value(), 1);
  EXPECT_EQ(runtime::block_on(counting_late.join()).value(), 0);
}

}  // namespace
