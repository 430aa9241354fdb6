#include "kept_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <span>

#include <gtest/gtest.h>

#include "agent_backend/app_state.hpp"
#include "test_support/loopback_squatter.hpp"
#include "test_support/own_network.hpp"
#include "test_support/read_file.hpp"
#include "test_support/temp_dir.hpp"

namespace agent_backend {
namespace {

TEST(KeptPort, OnlyAPortNumberIsRead) {
  TempDir dir;
  const auto file = dir.path() / kKeptPortFile;
  EXPECT_EQ(read_kept_port(file), std::nullopt) << "no file";
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
      {"41234\n", 41234},   {"41234", 41234},         {"1", 1},
      {"65535", 65535},     {"0", std::nullopt},      {"65536", std::nullopt},
      {"", std::nullopt},   {" 41234", std::nullopt}, {"41234\n\n", std::nullopt},
      {"-1", std::nullopt}, {"4123x", std::nullopt},  {"000000041234", std::nullopt},
  };
  for (const auto& [text, port] : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(read_kept_port(file), port) << '"' << text << '"';
  }
  keep_port(file, 5225);
  EXPECT_EQ(read_kept_port(file), 5225);
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file) += ".partial"));
}

TEST(KeptPort, TheRangeOfOutgoingPortsIsReadAsTheKernelWritesIt) {
  using Range = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
  const std::vector<std::pair<std::string, Range>> cases = {
      {"32768\t60999\n", std::pair{32768, 60999}},
      {"1024\t65535", std::pair{1024, 65535}},
      {"40000\t40000\n", std::pair{40000, 40000}},
      {"32768 60999\n", std::nullopt},
      {"60999\t32768\n", std::nullopt},
      {"0\t60999\n", std::nullopt},
      {"32768\t65536\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, range] : cases) EXPECT_EQ(parse_port_range(text), range) << '"' << text << '"';
}

// A port of the outgoing range may be taken by any connection while the agent is stopped: the
// pick of a port to keep lies outside it, and a first start keeps such a port.
TEST(KeptPort, APortToKeepIsNoneAConnectionMayTake) {
  const auto machines = test_support::read_file("/proc/sys/net/ipv4/ip_local_port_range");
  ASSERT_TRUE(parse_port_range(machines)) << machines;
  const auto [low, high] = outgoing_port_range();
  const auto picks = ports_to_keep(200);
  if (low <= kLowestKeptPort && high == 65535) GTEST_SKIP() << "the range leaves no room";
  ASSERT_EQ(picks.size(), 200u);
  std::set<std::uint16_t> distinct(picks.begin(), picks.end());
  EXPECT_GT(distinct.size(), 100u) << "not random";
  for (const auto port : picks) EXPECT_TRUE(port >= kLowestKeptPort && (port < low || port > high)) << port;
  auto [held, port] = hold_port(5225, picks);
  ASSERT_TRUE(held);
  EXPECT_TRUE(port < low || port > high) << port;
}

TEST(KeptPort, TheKeptPortIsHeldAgainOnlyWhenNoOtherProgramHasIt) {
  std::uint16_t kept = 0;
  {
    auto [listener, port] = hold_port(5225);
    ASSERT_TRUE(listener);
    kept = port;
    // A connection the server closed first leaves the port in TIME_WAIT after the run.
    ASSERT_TRUE(listener->listen());
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int served = ::accept(listener->native_handle(), nullptr, nullptr);
    ASSERT_GE(served, 0);
    ::close(served);
    char end;
    EXPECT_EQ(::read(client, &end, 1), 0);
    ::close(client);
  }
  auto [again, port] = hold_port(5225, std::span(&kept, 1));
  ASSERT_TRUE(again);
  EXPECT_EQ(port, kept) << "a free kept port is taken again";

  // Held on 127.0.0.1 by another: the system's pick.
  auto [other, other_port] = hold_port(5225, std::span(&kept, 1));
  ASSERT_TRUE(other);
  EXPECT_NE(other_port, kept);
  again.reset();

  // Held on ::1 by another program: never the pages' port, whose "localhost" may reach it.
  test_support::LoopbackSquatter squatter(test_support::Loopback::V6, kept);
  if (!squatter.held()) GTEST_SKIP() << "no IPv6 loopback here";
  auto [beside, beside_port] = hold_port(5225, std::span(&kept, 1));
  ASSERT_TRUE(beside);
  EXPECT_NE(beside_port, kept);
}

// A program that takes the user's port while the agent is stopped moves this start elsewhere,
// not the pages' origin for good: the port stays kept, and the next start once it is free goes
// back to it.
TEST(KeptPort, APortTakenWhileTheAgentIsStoppedStaysKeptForTheNextStart) {
  for (const auto address : {test_support::Loopback::V4, test_support::Loopback::V6}) {
    if (address == test_support::Loopback::V6 && !test_support::has_ipv6_loopback()) continue;
    TempDir dir;
    const auto file = dir.path() / kKeptPortFile;
    std::uint16_t users = 0;
    {
      auto [first, port] = hold_kept_port(file, 5225);
      ASSERT_TRUE(first);
      users = port;
    }
    ASSERT_EQ(read_kept_port(file), users) << "a first start keeps its port";
    {
      test_support::LoopbackSquatter other(address, users);
      ASSERT_TRUE(other.held()) << name_of(address);
      auto [meanwhile, port] = hold_kept_port(file, 5225);
      ASSERT_TRUE(meanwhile);
      EXPECT_NE(port, users) << name_of(address);
      EXPECT_EQ(read_kept_port(file), users) << "the stand-in replaced the user's port: " << name_of(address);
    }
    auto [again, port] = hold_kept_port(file, 5225);
    ASSERT_TRUE(again);
    EXPECT_EQ(port, users) << "not back on the user's port once it was free: " << name_of(address);
  }
}

// Every choice of a port (a preferred one, the system's pick, the fallback) takes both loopback
// addresses, or is passed over. In a network of the test's own, whose range of picked ports the
// test sets, with the twins of ports held on [::1] as another program would.
TEST(HoldPort, EveryChoiceIsOnePortFreeOnBothLoopbackAddresses) {
  if (!test_support::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  // The system tries a bind's picks of odd ports first.
  constexpr std::uint16_t kPick = 47001;
  constexpr std::uint16_t kPreferred = 12000;
  constexpr std::uint16_t kFallback = 5226;
  struct Case {
    const char* name;
    std::vector<std::uint16_t> twins_taken;
    std::uint16_t range_low;  // of the picked ports, up to kPick
    std::optional<std::uint16_t> held;
  };
  const std::vector<Case> cases = {
      {"all free: the preferred port", {}, kPick, kPreferred},
      {"the preferred port's twin is held: the pick", {kPreferred}, kPick, kPick},
      {"a pick's twin is held too: another pick", {kPreferred, kPick}, kPick - 1, kPick - 1},
      {"no pick with a free twin: the fallback", {kPreferred, kPick}, kPick, kFallback},
      {"the fallback's twin is held too: none", {kPreferred, kPick, kFallback}, kPick, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto why = test_support::in_own_network([&] {
      ASSERT_TRUE(test_support::set_picked_port_range(c.range_low, kPick)) << c.name;
      std::vector<std::unique_ptr<test_support::LoopbackSquatter>> others;
      for (const auto port : c.twins_taken) {
        others.push_back(std::make_unique<test_support::LoopbackSquatter>(test_support::Loopback::V6, port));
        ASSERT_TRUE(others.back()->held()) << c.name << ": " << port;
      }
      const std::uint16_t preferred[] = {kPreferred};
      auto [listener, port] = hold_port(kFallback, preferred);
      if (!c.held) {
        EXPECT_FALSE(listener) << c.name << ": " << port;
        return;
      }
      ASSERT_TRUE(listener) << c.name;
      EXPECT_EQ(port, *c.held) << c.name;
      for (const auto address : {test_support::Loopback::V4, test_support::Loopback::V6}) {
        test_support::LoopbackSquatter other(address, port);
        EXPECT_FALSE(other.held()) << c.name << ": another program listens on " << name_of(address);
      }
    });
    if (!why.empty()) GTEST_SKIP() << why;
  }
}

}  // namespace
}  // namespace agent_backend
