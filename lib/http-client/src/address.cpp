/*
 * Turns addresses between text and network-order bytes and sorts them into scopes by their leading
 * bytes. IPv4 and IPv4-mapped IPv6 addresses share one classifier, so writing an address in mapped
 * form does not change its scope.
 */
#include "http_client/address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace http_client {
namespace {

AddressScope scope_of_ipv4(const std::uint8_t* a) {
  if (a[0] == 127 || a[0] == 0) return AddressScope::Loopback;
  if (a[0] == 169 && a[1] == 254) return AddressScope::LinkLocal;
  return AddressScope::Other;
}

}  // namespace

std::optional<SocketAddress> SocketAddress::parse(std::string_view ip, std::uint16_t port) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(ip);
  SocketAddress address;
  address.port = port;
  if (::inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
  address.ipv6 = true;
  if (::inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

std::string SocketAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
  const std::string host = ipv6 ? "[" + std::string(text) + "]" : std::string(text);
  return host + ":" + std::to_string(port);
}

AddressScope scope_of(const SocketAddress& address) {
  const auto& b = address.bytes;
  if (!address.ipv6) return scope_of_ipv4(b.data());
  const bool leading_zeros = std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; });
  if (leading_zeros && b[10] == 0xff && b[11] == 0xff) return scope_of_ipv4(b.data() + 12);
  const bool zeros_to_last =
      leading_zeros && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0;
  if (zeros_to_last && (b[15] == 0 || b[15] == 1)) return AddressScope::Loopback;
  // The mask keeps the top two bits of the second byte: fe80 to febf match, fec0 does not.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return AddressScope::LinkLocal;
  return AddressScope::Other;
}

}  // namespace http_client
