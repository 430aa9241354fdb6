#pragma once

// A service of this machine that listens on every one of its addresses (IPv4 and IPv6, on a free
// port), as many local services do: it answers each request with 200 and a fixed body, and
// counts the connections it accepts, so a test can tell that nothing reached it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

class EveryAddressServer {
 public:
  explicit EveryAddressServer(std::string body);
  ~EveryAddressServer();
  EveryAddressServer(const EveryAddressServer&) = delete;
  EveryAddressServer& operator=(const EveryAddressServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connections() const { return connections_.load(); }

 private:
  void serve();

  std::string answer_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> connections_{0};
  std::thread thread_;
};
