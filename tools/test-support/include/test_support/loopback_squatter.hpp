// Another program on a loopback port: bound and listening on 127.0.0.1 or [::1] (IPv6 alone),
// with SO_REUSEADDR, as a server that takes its port back over lingering connections binds.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace test_support {

enum class Loopback { V4, V6 };

inline const char* name_of(Loopback address) { return address == Loopback::V4 ? "127.0.0.1" : "[::1]"; }

class LoopbackSquatter {
 public:
  LoopbackSquatter(Loopback address, std::uint16_t port)
      : fd_(::socket(address == Loopback::V4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound;
    if (address == Loopback::V6) {
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_port = htons(port);
      addr.sin6_addr = in6addr_loopback;
      bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    held_ = bound == 0 && ::listen(fd_, 16) == 0;
    if (!held_) error_ = errno;
  }
  ~LoopbackSquatter() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackSquatter(const LoopbackSquatter&) = delete;
  LoopbackSquatter& operator=(const LoopbackSquatter&) = delete;

  // Whether it listens there.
  bool held() const { return held_; }
  // Why not (errno).
  int error() const { return error_; }
  int native_handle() const { return fd_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  int error_ = 0;
};

// Whether this machine has the IPv6 loopback address (a port can be held there).
inline bool has_ipv6_loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

}  // namespace test_support
