// The handles that alone hold their side of a shared state let it go once: moved from, they
// hold nothing; assigned over, they let go of what they held.

#include <utility>

#include <gtest/gtest.h>

#include "runtime/channel.hpp"
#include "runtime/mutex.hpp"
#include "runtime/oneshot.hpp"

namespace {

TEST(HandleMoves, APermitIsReleasedOnceWhicheverHandleEndsUpWithIt) {
  runtime::Semaphore semaphore(3);
  auto first = semaphore.try_acquire();
  auto second = semaphore.try_acquire();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(semaphore.available(), 1u);

  runtime::Permit moved = std::move(*first);
  first.reset();  // the moved-from permit holds nothing to release
  EXPECT_EQ(semaphore.available(), 1u);

  moved = std::move(*second);  // the permit assigned over goes back
  second.reset();
  EXPECT_EQ(semaphore.available(), 2u);

  auto& same = moved;
  moved = std::move(same);  // assigned to itself, it keeps its permit
  EXPECT_EQ(semaphore.available(), 2u);
  { auto last = std::move(moved); }
  EXPECT_EQ(semaphore.available(), 3u);
}

TEST(HandleMoves, AReceiverAssignedOverLetsItsSenderKnow) {
  auto [sender, receiver] = runtime::oneshot<int>();
  auto [other_sender, other] = runtime::oneshot<int>();
  auto holder = std::move(receiver);
  { auto gone = std::move(receiver); }  // moved from twice: still nothing to let go
  EXPECT_FALSE(sender.is_closed());
  holder = std::move(other);
  EXPECT_TRUE(sender.is_closed());
  EXPECT_FALSE(other_sender.is_closed());
}

TEST(HandleMoves, AChannelReceiverAssignedOverRefusesItsSenders) {
  auto [tx, rx] = runtime::channel<int>(1);
  auto [other_tx, other_rx] = runtime::channel<int>(1);
  EXPECT_TRUE(tx.try_send(1).has_value());
  rx = std::move(other_rx);
  EXPECT_FALSE(tx.try_send(2).has_value());
  EXPECT_TRUE(other_tx.try_send(3).has_value());
}

}  // namespace
