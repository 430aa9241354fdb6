/*
 * Checks how addresses are classified and that a client's address filter is applied to the address
 * really connected to. The first two tests work on parsed addresses and this machine's interface
 * list. The last one runs two local servers, lets the filter admit only one of them, and tries to
 * reach the other directly, by name and through redirects.
 */
#include <gtest/gtest.h>

#include "http_client/address.hpp"
#include "http_client/client.hpp"
#include "http_client/interfaces.hpp"
#include "runtime/runtime.hpp"
#include "support/run.hpp"
#include "test_http/server.hpp"

namespace http_client {
namespace {

using testing::make_client;

TEST(AddressScope, TellsThisMachineAndItsLinkFromTheRest) {
  struct Case {
    const char* ip;
    AddressScope scope;
  };
  const Case cases[] = {
      {"127.0.0.1", AddressScope::Loopback},
      {"127.255.255.254", AddressScope::Loopback},
      {"0.0.0.0", AddressScope::Loopback},
      {"0.1.2.3", AddressScope::Loopback},
      {"::1", AddressScope::Loopback},
      {"::", AddressScope::Loopback},
      {"::ffff:127.0.0.1", AddressScope::Loopback},
      {"::ffff:7f00:2", AddressScope::Loopback},
      {"::ffff:0.0.0.0", AddressScope::Loopback},
      {"169.254.169.254", AddressScope::LinkLocal},
      {"169.254.0.1", AddressScope::LinkLocal},
      {"::ffff:169.254.169.254", AddressScope::LinkLocal},
      {"fe80::1", AddressScope::LinkLocal},
      {"febf:ffff::1", AddressScope::LinkLocal},
      // Next to the ranges, and other forms that do not reach this machine.
      {"128.0.0.1", AddressScope::Other},
      {"126.255.255.255", AddressScope::Other},
      {"1.0.0.0", AddressScope::Other},
      {"169.253.255.255", AddressScope::Other},
      {"169.255.0.1", AddressScope::Other},
      {"10.0.0.1", AddressScope::Other},
      {"192.0.2.1", AddressScope::Other},
      {"::2", AddressScope::Other},
      {"::1:0", AddressScope::Other},
      {"::fffe:127.0.0.1", AddressScope::Other},
      {"1::1", AddressScope::Other},
      {"fec0::1", AddressScope::Other},
      {"fe7f::1", AddressScope::Other},
      {"2001:db8::1", AddressScope::Other},
      {"::ffff:192.0.2.1", AddressScope::Other},
  };
  for (const auto& c : cases) {
    const auto address = SocketAddress::parse(c.ip);
    ASSERT_TRUE(address) << c.ip;
    EXPECT_EQ(scope_of(*address), c.scope) << c.ip;
  }
  // The parser takes a bare address only: no names, brackets, ports, zone suffixes or shortened
  // IPv4 forms.
  for (const char* not_an_address : {"", "localhost", "[::1]", "127.0.0.1:80", "fe80::1%eth0", "1.2.3"})
    EXPECT_FALSE(SocketAddress::parse(not_an_address)) << not_an_address;
  EXPECT_EQ(SocketAddress::parse("127.0.0.1", 80)->to_string(), "127.0.0.1:80");
  EXPECT_EQ(SocketAddress::parse("::ffff:127.0.0.1", 443)->to_string(), "[::ffff:127.0.0.1]:443");
}

TEST(InterfaceAddresses, NameThisMachinesOwnAddressesWhateverThePortOrForm) {
  const auto own = [](const char* ip) { return SocketAddress::parse(ip).value(); };
  const std::vector<SocketAddress> interfaces = {own("192.0.2.2"), own("fd00::2"), own("fe80::1")};
  struct Case {
    const char* ip;
    std::uint16_t port;
    bool local;
  };
  const Case cases[] = {
      {"192.0.2.2", 8080, true},       {"::ffff:192.0.2.2", 80, true},  // the same address as IPv6 names it
      {"fd00::2", 443, true},          {"fe80::1", 1, true},
      {"192.0.2.3", 8080, false},      {"fd00::3", 443, false},
      {"::ffff:192.0.2.3", 80, false}, {"::c000:202", 80, false},  // not a mapped form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_interface_address(SocketAddress::parse(c.ip, c.port).value(), interfaces), c.local) << c.ip;
  }
  EXPECT_FALSE(is_interface_address(own("192.0.2.2"), {}));

  // This machine's list holds its loopback address, with no port.
  const auto listed = local_interface_addresses();
  ASSERT_TRUE(listed);
  EXPECT_TRUE(is_interface_address(own("127.0.0.1"), *listed));
  for (const auto& address : *listed) EXPECT_EQ(address.port, 0) << address.to_string();
}

// A filter that admits loopback connections to `port` alone.
AddressFilter only_port(std::uint16_t port) {
  return [port](const SocketAddress& a) { return scope_of(a) != AddressScope::Loopback || a.port == port; };
}

TEST(AddressFilter, IsAskedForTheAddressReachedOnEveryHop) {
  test_http::Server admitted;
  test_http::Server refused;
  refused.route("/secret", test_http::Reply::text(200, "secret"));
  admitted.route("/page", test_http::Reply::text(200, "page"));
  admitted.route("/to-refused", test_http::Reply::redirect(302, refused.url("/secret")));
  // Here the redirect names a host instead of an address, so the filter can only judge it after
  // the lookup.
  admitted.route(
      "/to-refused-by-name",
      test_http::Reply::redirect(302, "http://localhost:" + std::to_string(refused.port()) + "/secret"));
  auto client = make_client({.address_filter = only_port(admitted.port())});

  auto page = runtime::block_on(client.send(Request::get(admitted.url("/page"))));
  ASSERT_TRUE(page.has_value()) << page.error().debug();
  EXPECT_EQ(page->body, "page");

  const std::string refused_port = std::to_string(refused.port());
  // The first four URLs go to the refused port directly, under different spellings of this
  // machine; the last two get there through a redirect from the admitted server.
  for (const std::string& url :
       {refused.url("/secret"), "http://localhost:" + refused_port + "/secret",
        "http://[::1]:" + refused_port + "/secret", "http://0.0.0.0:" + refused_port + "/secret",
        admitted.url("/to-refused"), admitted.url("/to-refused-by-name")}) {
    auto answer = runtime::block_on(client.send(Request::get(url)));
    ASSERT_FALSE(answer.has_value()) << url;
    EXPECT_EQ(answer.error().kind(), Error::Kind::Connect) << url;
    // An ordinary failure to connect has the same kind, so the text is what shows that the filter
    // was the cause.
    EXPECT_NE(answer.error().detail().find("is not allowed"), std::string::npos) << answer.error().debug();
    auto stream = runtime::block_on(client.stream(Request::get(url)));
    ASSERT_FALSE(stream.has_value()) << url;
    EXPECT_EQ(stream.error().kind(), Error::Kind::Connect) << url;
  }
  // The filter acts before a socket exists, so the refused server sees nothing.
  EXPECT_EQ(refused.request_count(), 0u);
  // One request for the page, then two for each of the two redirecting URLs, once with send and
  // once with stream.
  EXPECT_EQ(admitted.request_count(), 5u);
}

}  // namespace
}  // namespace http_client
