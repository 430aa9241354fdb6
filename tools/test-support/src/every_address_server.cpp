/*
 * Answers HTTP clients from one background thread: the constructor binds and listens before
 * starting it, so clients can connect as soon as the object exists. serve() takes them one at a
 * time, counts each accept and sends the answer built beforehand, whatever was asked. The
 * destructor stops it through a pipe.
 */
#include "test_support/every_address_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

EveryAddressServer::EveryAddressServer(std::string body)
    : answer_("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body) {
  listener_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int off = 0;
  ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);  // IPv4 too, as mapped addresses
  // The zeroed port lets the system pick a free one; getsockname then writes the pick back into
  // `address`.
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(stop_, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot listen on every address: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin6_port);
  thread_ = std::thread([this] { serve(); });
}

EveryAddressServer::~EveryAddressServer() {
  (void)!::write(stop_[1], "x", 1);
  // Joined before the descriptors close, since serve() still polls them until it sees the byte.
  if (thread_.joinable()) thread_.join();
  for (const int fd : {listener_, stop_[0], stop_[1]})
    if (fd >= 0) ::close(fd);
}

void EveryAddressServer::serve() {
  while (true) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    // The request's head, then the answer; the client is not kept waiting past a second.
    std::string head;
    char buffer[4096];
    pollfd readable = {client, POLLIN, 0};
    // Searches all that has come so far, so a blank line split between two reads is still found.
    while (head.find("\r\n\r\n") == std::string::npos && ::poll(&readable, 1, 1000) > 0) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    (void)!::write(client, answer_.data(), answer_.size());
    ::close(client);
  }
}
