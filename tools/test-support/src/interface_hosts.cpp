/*
 * Lists the addresses of this machine's interfaces as host strings, IPv6 ones in the brackets a
 * URL needs, sorted and without repeats. Loopback and link-local addresses are left out, and the
 * list is empty when the interfaces cannot be read.
 */
#include "test_support/interface_hosts.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include <ifaddrs.h>

std::vector<std::string> interface_hosts() {
  std::vector<std::string> hosts;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return hosts;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
      if (b[0] == 127 || b[0] == 0 || (b[0] == 169 && b[1] == 254)) continue;
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      hosts.emplace_back(text);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      hosts.push_back("[" + std::string(text) + "]");
    }
  }
  ::freeifaddrs(list);
  // unique drops only neighbouring repeats, so equal hosts must be brought together first.
  std::ranges::sort(hosts);
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}
