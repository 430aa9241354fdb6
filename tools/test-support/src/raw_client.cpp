/*
 * Talks raw bytes to a server on a loopback port, so that a test controls exactly what is sent and
 * sees exactly what comes back. Received bytes gather in one buffer that outlives each read, so
 * what follows a marker waits for the next call. The free functions build a simple GET request and
 * take the status and body out of a response.
 */
#include "test_support/raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test_support/loopback_socket.hpp"

RawClient::RawClient(std::uint16_t port) : fd_(test_support::connect_loopback(port)) {}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(std::string_view bytes) { return test_support::send_all(fd_, bytes); }

// Ends only the sending side: the peer sees the end of the input while its answer can still be
// read.
void RawClient::close_write() { ::shutdown(fd_, SHUT_WR); }

// Returns the bytes up to and including the marker. On timeout, close or error it hands over
// whatever has arrived, so the caller must check for the marker itself.
std::string RawClient::read_until(std::string_view marker, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (marker.empty() || buffered_.find(marker) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
  std::string out;
  // With "ab\r\ncd" buffered and "\r\n" as marker, at is 2: "ab\r\n" is returned and "cd" stays.
  const auto at = marker.empty() ? std::string::npos : buffered_.find(marker);
  if (at == std::string::npos) {
    out.swap(buffered_);
  } else {
    out = buffered_.substr(0, at + marker.size());
    buffered_.erase(0, at + marker.size());
  }
  return out;
}

std::string RawClient::read_until_close(std::chrono::milliseconds limit) { return read_until("", limit); }

bool wait_until_listening(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (RawClient(port).connected()) return true;
    ::usleep(10 * 1000);
  }
  return false;
}

// Each header line in `extra` must bring its own "\r\n", as it is pasted in unchanged.
std::string get_request(std::string_view target, std::string_view extra, bool keep_alive) {
  std::string r = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  r += extra;
  if (!keep_alive) r += "Connection: close\r\n";
  r += "\r\n";
  return r;
}

int status_of(std::string_view bytes) {
  // In "HTTP/1.1 200" the code takes up positions 9 to 11, hence at least 12 bytes; anything else
  // gives 0.
  if (bytes.size() < 12 || bytes.substr(0, 5) != "HTTP/") return 0;
  return std::atoi(std::string(bytes.substr(9, 3)).c_str());
}

std::string body_of(std::string_view bytes) {
  const auto at = bytes.find("\r\n\r\n");
  return at == std::string_view::npos ? std::string() : std::string(bytes.substr(at + 4));
}
