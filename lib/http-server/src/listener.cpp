#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "handle_state.hpp"
#include "http_server/server.hpp"

namespace http_server {
namespace {

// Tries of the system's pick of a port before bind(0) gives up: a port whose twin on ::1 is
// taken is held aside meanwhile, so that the system picks another.
constexpr int kPicksOfAFreePort = 32;

// Closes the socket unless it was released.
struct OwnedSocket {
  int fd = -1;
  OwnedSocket() = default;
  explicit OwnedSocket(int f) : fd(f) {}
  OwnedSocket(OwnedSocket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  OwnedSocket& operator=(OwnedSocket&&) = delete;
  ~OwnedSocket() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A stream socket bound to the loopback address of `family` and `port`, or why not (errno).
// By default no SO_REUSEADDR: while we hold the port, nobody else can bind it, listening or
// not. Once it listens, SO_REUSEADDR lets no one else in either.
std::expected<OwnedSocket, int> bind_loopback(int family, std::uint16_t port, bool reuse_after_close) {
  OwnedSocket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) return std::unexpected(errno);
  const int on = 1;
  if (reuse_after_close) ::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int bound;
  if (family == AF_INET6) {
    // The IPv6 loopback address alone: 127.0.0.1 is the other socket's.
    ::setsockopt(socket.fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    bound = ::bind(socket.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(socket.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (bound != 0) return std::unexpected(errno);
  return socket;
}

std::uint16_t bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A machine without IPv6, or whose loopback has no ::1: nobody can listen there either.
bool no_ipv6_loopback(int error) { return error == EAFNOSUPPORT || error == EADDRNOTAVAIL; }

ServeError bind_error(const char* address, std::uint16_t port, int error) {
  return ServeError(std::string("bind ") + address + ":" + std::to_string(port) + ": " +
                    std::strerror(error));
}

}  // namespace

std::expected<LoopbackListener, ServeError> LoopbackListener::bind(std::uint16_t port,
                                                                   bool reuse_after_close) {
  // The system's picks whose twin is taken, held until a pick with a free twin is found.
  std::vector<OwnedSocket> passed_over;
  const int picks = port == 0 ? kPicksOfAFreePort : 1;
  for (int pick = 0; pick < picks; ++pick) {
    auto v4 = bind_loopback(AF_INET, port, reuse_after_close);
    if (!v4) return std::unexpected(bind_error("127.0.0.1", port, v4.error()));
    const std::uint16_t chosen = bound_port(v4->fd);
    auto v6 = bind_loopback(AF_INET6, chosen, reuse_after_close);
    if (v6) return LoopbackListener(v4->release(), v6->release(), chosen);
    if (no_ipv6_loopback(v6.error())) return LoopbackListener(v4->release(), -1, chosen);
    if (port != 0 || v6.error() != EADDRINUSE)
      return std::unexpected(bind_error("[::1]", chosen, v6.error()));
    passed_over.push_back(std::move(*v4));
  }
  return std::unexpected(ServeError("bind: no free port on both 127.0.0.1 and [::1]"));
}

std::expected<void, ServeError> LoopbackListener::listen() const {
  constexpr int kBacklog = 1024;
  if (fd_ < 0) return std::unexpected(ServeError("no listener"));
  for (const int fd : {fd_, ipv6_fd_}) {
    if (fd < 0) continue;
    if (::listen(fd, kBacklog) != 0)
      return std::unexpected(ServeError(std::string("listen: ") + std::strerror(errno)));
    // Set once listening, so that no one can bind beside it meanwhile; accepted sockets inherit it.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  return {};
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), ipv6_fd_(std::exchange(other.ipv6_fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    ipv6_fd_ = std::exchange(other.ipv6_fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  if (ipv6_fd_ >= 0) ::close(ipv6_fd_);
  fd_ = ipv6_fd_ = -1;
}

ServerHandle::ServerHandle() : state_(std::make_shared<HandleState>()) {}
ServerHandle::~ServerHandle() = default;

void ServerHandle::shutdown(std::chrono::milliseconds grace) {
  if (state_->stopping.exchange(true)) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->grace = grace;
    if (state_->wake_acceptor) state_->wake_acceptor();
  }
  state_->cancel_connections(false);
}

bool ServerHandle::is_shut_down() const { return state_->stopping.load(); }

}  // namespace http_server
