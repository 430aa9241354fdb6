#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "handle_state.hpp"
#include "http_server/server.hpp"

namespace http_server {

std::expected<LoopbackListener, ServeError> LoopbackListener::bind(std::uint16_t port,
                                                                   bool reuse_after_close) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(ServeError(std::string("socket: ") + std::strerror(errno)));
  // By default no SO_REUSEADDR: while we hold the port, nobody else can bind it, listening or
  // not. Once it listens, SO_REUSEADDR lets no one else in either.
  if (reuse_after_close) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(ServeError("bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(err)));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return LoopbackListener(fd, ntohs(addr.sin_port));
}

std::expected<void, ServeError> LoopbackListener::listen() const {
  constexpr int kBacklog = 1024;
  if (fd_ < 0) return std::unexpected(ServeError("no listener"));
  if (::listen(fd_, kBacklog) != 0)
    return std::unexpected(ServeError(std::string("listen: ") + std::strerror(errno)));
  // Set once listening, so that no one can bind beside it meanwhile; accepted sockets inherit it.
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return {};
}

bool ipv6_loopback_port_taken(std::uint16_t port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;  // no IPv6 here: nobody can listen there either
  const int on = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(port);
  addr.sin6_addr = in6addr_loopback;
  const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
  ::close(fd);
  return taken;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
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
