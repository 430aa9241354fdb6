/*
 * Lists the addresses of this machine's network interfaces and tells whether a given address is
 * one of them. Both sides of the comparison are first reduced to a bare address, so neither a port
 * nor the IPv4-mapped form of an address prevents a match.
 */
#include "http_client/interfaces.hpp"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include <ifaddrs.h>

namespace http_client {
namespace {

// The address alone: without its port, and an IPv4-mapped IPv6 address as its IPv4 address.
SocketAddress plain(const SocketAddress& address) {
  const auto& b = address.bytes;
  const bool mapped = address.ipv6 &&
                      std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) &&
                      b[10] == 0xff && b[11] == 0xff;
  SocketAddress out;
  if (mapped) {
    std::copy(b.begin() + 12, b.end(), out.bytes.begin());
  } else {
    out.ipv6 = address.ipv6;
    out.bytes = b;
  }
  return out;
}

std::optional<SocketAddress> interface_address(const sockaddr* address) {
  // getifaddrs lists interfaces without an address too, with a null pointer here.
  if (address == nullptr) return std::nullopt;
  SocketAddress out;
  if (address->sa_family == AF_INET) {
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return out;
  }
  if (address->sa_family == AF_INET6) {
    out.ipv6 = true;
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<SocketAddress>> local_interface_addresses() {
  ifaddrs* list = nullptr;
  // A failed query gives nothing, which callers can tell apart from an empty list.
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<SocketAddress> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (auto address = interface_address(entry->ifa_addr)) out.push_back(*address);
  }
  ::freeifaddrs(list);
  return out;
}

bool is_interface_address(const SocketAddress& address, std::span<const SocketAddress> interfaces) {
  const SocketAddress wanted = plain(address);
  return std::ranges::any_of(interfaces, [&](const SocketAddress& own) { return plain(own) == wanted; });
}

}  // namespace http_client
