#include "kept_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <span>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <gtest/gtest.h>

#include "agent_backend/app_state.hpp"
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

// Another program listening on the IPv6 loopback address and `port`, while it lives.
struct Ipv6Holder {
  explicit Ipv6Holder(std::uint16_t port) {
    boost::system::error_code ec;
    acceptor.open(tcp::v6(), ec);
    if (!ec) acceptor.set_option(boost::asio::ip::v6_only(true), ec);
    if (!ec) acceptor.bind({boost::asio::ip::address_v6::loopback(), port}, ec);
    if (!ec) acceptor.listen(1, ec);
    bound = !ec;
  }
  using tcp = boost::asio::ip::tcp;
  boost::asio::io_context io;
  tcp::acceptor acceptor{io};
  bool bound = false;
};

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
  Ipv6Holder squatter(kept);
  if (!squatter.bound) GTEST_SKIP() << "no IPv6 loopback here";
  auto [beside, beside_port] = hold_port(5225, std::span(&kept, 1));
  ASSERT_TRUE(beside);
  EXPECT_NE(beside_port, kept);
}

}  // namespace
}  // namespace agent_backend
