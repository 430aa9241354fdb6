// A network of a test's own for a piece of it: `body` runs on a thread of its own in a new
// network namespace with only its loopback up, so that the ports it takes meet no other
// program's and the namespace's settings (such as the range the system picks ports from,
// /proc/sys/net/ipv4/ip_local_port_range as this thread opens it) are the test's to set.
// Sockets opened there stay in it wherever they are used from. Needs root (CAP_SYS_ADMIN).
//
//   if (const auto why = test_support::in_own_network([&] { ... }); !why.empty()) GTEST_SKIP() << why;
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace test_support {

// Why `body` could not run (""; it ran).
inline std::string in_own_network(const std::function<void()>& body) {
  std::string why;
  std::thread thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      why = std::string("no network namespace of the test's own (needs root): ") + std::strerror(errno);
      return;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags |= IFF_UP, true) &&
                    ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
    if (fd >= 0) ::close(fd);
    if (!up) {
      why = "the loopback of the test's own network does not come up";
      return;
    }
    body();
  });
  thread.join();
  return why;
}

// Sets the range the system picks ports from, in the network of the calling thread; whether it
// could.
inline bool set_picked_port_range(std::uint16_t low, std::uint16_t high) {
  std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range << low << ' ' << high << '\n';
  range.flush();
  return static_cast<bool>(range);
}

}  // namespace test_support
