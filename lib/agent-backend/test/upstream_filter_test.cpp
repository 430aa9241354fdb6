/*
 * Checks which upstream addresses the proxy's filter admits under each loopback setting, and how
 * that setting is parsed. The setting is shared by the process: allow_loopback_upstreams replaces
 * it, and the tests that open ports put the empty one back at their end so that later tests start
 * closed. A filter from upstream_address_filter is expected to keep the setting it was made under,
 * while a lasting one follows later changes.
 */
#include "agent_backend/upstream_filter.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/interface_hosts.hpp"

namespace agent_backend {
namespace {

bool admitted(const http_client::AddressFilter& filter, const char* ip, std::uint16_t port) {
  const auto address = http_client::SocketAddress::parse(ip, port);
  EXPECT_TRUE(address) << ip;
  // EXPECT_TRUE does not stop the test, so an address that fails to parse counts as refused and is
  // never dereferenced.
  return address && filter(*address);
}

TEST(ProxyUpstreams, RefuseThisMachineAndItsLinkUnlessATestOpensALoopbackPort) {
  struct Case {
    const char* ip;
    std::uint16_t port;
    bool released;     // as a released agent has it
    bool port_opened;  // with loopback port 4711 opened
    bool any_port;     // with every loopback port opened
  };
  const Case cases[] = {
      {"192.0.2.10", 443, true, true, true},
      {"2001:db8::10", 80, true, true, true},
      {"10.1.2.3", 4711, true, true, true},
      {"127.0.0.1", 4711, false, true, true},
      {"127.0.0.1", 4712, false, false, true},
      {"127.9.9.9", 4711, false, true, true},
      {"::1", 4711, false, true, true},
      {"::1", 80, false, false, true},
      {"0.0.0.0", 4711, false, true, true},
      {"0.0.0.0", 80, false, false, true},
      {"::", 80, false, false, true},
      {"::ffff:127.0.0.1", 80, false, false, true},
      {"::ffff:7f00:1", 4711, false, true, true},
      // The link stays closed whatever a test opens.
      {"169.254.169.254", 80, false, false, false},
      {"169.254.1.1", 4711, false, false, false},
      {"::ffff:169.254.169.254", 80, false, false, false},
      {"fe80::1", 4711, false, false, false},
  };
  allow_loopback_upstreams({});
  // Each filter is taken right after its setting and used only once all three exist, so the loop
  // also fails if a filter reads the current setting instead of its own.
  const auto released = upstream_address_filter();
  allow_loopback_upstreams({.ports = {4711}});
  const auto port_opened = upstream_address_filter();
  allow_loopback_upstreams({.every_port = true});
  const auto any_port = upstream_address_filter();
  for (const auto& c : cases) {
    EXPECT_EQ(admitted(released, c.ip, c.port), c.released) << c.ip << " " << c.port;
    EXPECT_EQ(admitted(port_opened, c.ip, c.port), c.port_opened) << c.ip << " " << c.port;
    EXPECT_EQ(admitted(any_port, c.ip, c.port), c.any_port) << c.ip << " " << c.port;
  }
  allow_loopback_upstreams({});
}

TEST(ProxyUpstreams, RefuseEveryAddressOfThisMachinesInterfacesWhateverATestOpens) {
  std::vector<http_client::SocketAddress> reachable;
  for (std::string host : interface_hosts()) {
    // IPv6 hosts come in brackets, which the parser is not given: "[2001:db8::1]" has 13
    // characters, and the 11 from index 1 are the bare address.
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    const auto address = http_client::SocketAddress::parse(host, 8080);
    ASSERT_TRUE(address) << host;
    reachable.push_back(*address);
    // An IPv4 address is tried in its IPv4-mapped IPv6 form too, so that spelling cannot get past
    // the refusal.
    if (!address->ipv6) reachable.push_back(*http_client::SocketAddress::parse("::ffff:" + host, 8080));
  }
  if (reachable.empty()) GTEST_SKIP() << "this machine has no address but loopback and link-local ones";
  allow_loopback_upstreams({.every_port = true});
  for (const auto& filter : {upstream_address_filter(), lasting_upstream_address_filter()}) {
    for (const auto& address : reachable) EXPECT_FALSE(filter(address)) << address.to_string();
    // Shows that the setting is in force, so the refusals above do not come from a filter that
    // refuses everything.
    EXPECT_TRUE(filter(*http_client::SocketAddress::parse("127.0.0.1", 8080)));
  }
  allow_loopback_upstreams({});
}

TEST(ProxyUpstreams, ALastingFilterFollowsTheSettingAsItChanges) {
  const auto lasting = lasting_upstream_address_filter();
  const auto loopback = *http_client::SocketAddress::parse("127.0.0.1", 4711);
  allow_loopback_upstreams({});
  EXPECT_FALSE(lasting(loopback));
  allow_loopback_upstreams({.ports = {4711}});
  EXPECT_TRUE(lasting(loopback));
  allow_loopback_upstreams({});
  EXPECT_FALSE(lasting(loopback));
}

TEST(ProxyUpstreams, TheSettingIsAnyOrAListOfPorts) {
  const auto any = parse_loopback_upstreams("any");
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->every_port);
  const auto list = parse_loopback_upstreams("4711,1,65535");
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->every_port);
  // The ports keep the order they were written in; 1 and 65535 are the ends of the range, and 0
  // and 65536 are refused below.
  EXPECT_EQ(list->ports, (std::vector<std::uint16_t>{4711, 1, 65535}));
  // One bad part refuses the whole value: "4711," does not yield 4711 alone.
  for (const char* bad : {"", "ANY", "all", "0", "65536", "4711,", ",4711", "4711,,1", " 4711", "4711 ", "-1",
                          "47a1", "4711;4712"})
    EXPECT_FALSE(parse_loopback_upstreams(bad)) << bad;
}

}  // namespace
}  // namespace agent_backend
