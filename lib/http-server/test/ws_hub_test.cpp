// The hub's fan-out: every member gets every message in order, a member that does not read is
// dropped once its queue is full, and that neither blocks the broadcast nor costs the others.

#include "http_server/ws_hub.hpp"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/start.hpp"

namespace http_server {
namespace {

using test_support::sync;

std::vector<std::string> drain(WsHub::Member& member, std::size_t count) {
  std::vector<std::string> got;
  for (std::size_t i = 0; i < count; ++i) {
    auto next = sync(member.next());
    if (!next) break;
    got.push_back(**next);
  }
  return got;
}

TEST(WsHub, EveryMemberGetsEveryMessageInOrder) {
  auto hub = std::make_shared<WsHub>(8);
  auto a = hub->join(nullptr);
  auto b = hub->join(nullptr);
  for (int i = 0; i < 5; ++i) hub->broadcast("m" + std::to_string(i));
  const std::vector<std::string> expected{"m0", "m1", "m2", "m3", "m4"};
  EXPECT_EQ(drain(*a, 5), expected);
  EXPECT_EQ(drain(*b, 5), expected);

  b->leave();
  EXPECT_EQ(hub->size(), 1u);
  hub->broadcast("after");
  EXPECT_FALSE(sync(b->next()).has_value()) << "a member that left gets nothing more";
  EXPECT_EQ(drain(*a, 1), std::vector<std::string>{"after"});
}

// 100 members that never read, one that does: the broadcasts never wait, each stalled member is
// dropped (its overflow callback runs once) when its queue is full, and the reader misses nothing.
TEST(WsHub, StalledMembersAreDroppedAtTheirLimitWithoutHoldingUpTheOthers) {
  constexpr std::size_t kLimit = 16;
  constexpr int kStalled = 100;
  auto hub = std::make_shared<WsHub>(kLimit);
  std::atomic<int> overflows{0};
  std::vector<std::unique_ptr<WsHub::Member>> stalled;
  for (int i = 0; i < kStalled; ++i) stalled.push_back(hub->join([&] { ++overflows; }));
  auto reader = hub->join([] { ADD_FAILURE() << "the reader is never dropped"; });

  std::vector<std::string> got;
  for (int i = 0; i < 1000; ++i) {
    hub->broadcast(std::string(1000, 'x') + std::to_string(i));
    auto next = sync(reader->next());
    ASSERT_TRUE(next.has_value());
    got.push_back(**next);
    if (i == static_cast<int>(kLimit) - 1) {
      EXPECT_EQ(overflows.load(), 0) << "full, not over";
    }
  }
  EXPECT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.back(), std::string(1000, 'x') + "999");
  EXPECT_EQ(overflows.load(), kStalled);
  EXPECT_EQ(hub->size(), 1u);
  for (auto& member : stalled) {
    EXPECT_TRUE(member->dropped());
    // What a dropped member still holds is what it had when it was dropped: its limit, no more.
    EXPECT_EQ(drain(*member, 2 * kLimit).size(), kLimit);
  }
}

TEST(WsHub, AMessageIsHeldOnceForAllQueues) {
  auto hub = std::make_shared<WsHub>(4);
  auto a = hub->join(nullptr);
  auto b = hub->join(nullptr);
  hub->broadcast("shared");
  auto from_a = sync(a->next());
  auto from_b = sync(b->next());
  ASSERT_TRUE(from_a && from_b);
  EXPECT_EQ(from_a->get(), from_b->get());
}

}  // namespace
}  // namespace http_server
