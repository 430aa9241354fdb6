#pragma once

// The address of a connection the client is about to open, and the scope it lies in, so that a
// filter can keep requests away from this machine and its link.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace http_client {

struct SocketAddress {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> bytes{};  // an IPv4 address in the first four
  std::uint16_t port = 0;

  // From "192.0.2.1" or "2001:db8::1" (no brackets, no zone); none for any other text.
  static std::optional<SocketAddress> parse(std::string_view ip, std::uint16_t port = 0);
  // "192.0.2.1:80", "[2001:db8::1]:80".
  std::string to_string() const;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

enum class AddressScope {
  // This machine: 127.0.0.0/8, 0.0.0.0/8, ::1 and :: (a connection to an unspecified address
  // reaches this machine).
  Loopback,
  // The local link: 169.254.0.0/16 and fe80::/10.
  LinkLocal,
  Other,
};

// The scope of the address; an IPv4-mapped IPv6 address (::ffff:a.b.c.d) has the scope of its
// IPv4 address.
AddressScope scope_of(const SocketAddress& address);

// Whether the client may open a connection to `address`. Asked before each connection is
// opened: for every address a host name resolves to, on every redirect hop (and for the proxy's
// address when a proxy is used). A refused address is skipped; a request none of whose addresses
// is admitted fails with kind Connect.
using AddressFilter = std::function<bool(const SocketAddress&)>;

}  // namespace http_client
