/*
 * Speaks the client side of WebSocket over a loopback socket, down to single frames, for testing a
 * server. upgrade() must come first: it does the HTTP handshake and leaves bytes that follow the
 * response head in the buffer. next() and next_text() then cut frames out of that same buffer,
 * which fill() tops up from the socket. Sending goes through masked_frame(), and pings are not
 * answered automatically.
 */
#include "test_support/ws_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "test_support/loopback_socket.hpp"

WsTestClient::WsTestClient(std::uint16_t port, std::optional<int> receive_buffer)
    : fd_(test_support::connect_loopback(port, receive_buffer)), port_(port) {}

WsTestClient::~WsTestClient() {
  if (fd_ >= 0) ::close(fd_);
}

// Makes sure at least n bytes are buffered, counting those already there; more may arrive at once.
// Bytes gathered before a timeout stay buffered, and only a close or receive error sets
// peer_closed_, never a timeout.
bool WsTestClient::fill(std::size_t n, std::chrono::steady_clock::time_point deadline) {
  while (buffered_.size() < n) {
    // Rounded up: a wait cut to whole milliseconds downwards would end before the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const auto got = ::recv(fd_, buf, sizeof buf, 0);
    if (got <= 0) {
      peer_closed_ = true;
      return false;
    }
    buffered_.append(buf, static_cast<std::size_t>(got));
  }
  return true;
}

// Returns the HTTP status, 101 when the server agrees to switch, or 0 when sending fails or no
// valid head comes within ten seconds. Header lines in `extra` must each end in "\r\n".
int WsTestClient::upgrade(std::string_view path, std::string_view extra) {
  std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\n" +
                        "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n" +
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + std::string(extra) + "\r\n";
  if (!test_support::send_all(fd_, request)) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t end = std::string::npos;
  while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
    // Asking for one byte more than is buffered means waiting for any new data.
    if (!fill(buffered_.size() + 1, deadline)) return 0;
  }
  head_ = buffered_.substr(0, end + 4);
  buffered_.erase(0, end + 4);
  if (head_.size() < 12 || head_.compare(0, 5, "HTTP/") != 0) return 0;
  return std::atoi(head_.substr(9, 3).c_str());
}

// Nothing is taken from the buffer until the whole frame is there, so a call that timed out can be
// repeated without losing its place.
std::optional<WsFrame> WsTestClient::next(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!fill(2, deadline)) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(buffered_[0]);
  const auto b1 = static_cast<unsigned char>(buffered_[1]);
  std::size_t header = 2;
  // Up to 125 is the length itself; 126 means that two length bytes follow and 127 that eight do.
  // The bytes 81 7E 01 00 thus give a 4-byte header and a payload of 256. No mask key is read, as
  // server frames carry none.
  std::uint64_t length = b1 & 0x7f;
  if (length == 126) header = 4;
  if (length == 127) header = 10;
  if (!fill(header, deadline)) return std::nullopt;
  if (header > 2) {
    length = 0;
    for (std::size_t i = 2; i < header; ++i)
      length = (length << 8) | static_cast<unsigned char>(buffered_[i]);
  }
  if (!fill(header + length, deadline)) return std::nullopt;
  WsFrame frame{b0 & 0x0f, buffered_.substr(header, length)};
  buffered_.erase(0, header + length);
  return frame;
}

// Skips pings, pongs and other non-text frames, all within one time limit. A close frame ends the
// wait just like a timeout.
std::optional<std::string> WsTestClient::next_text(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto frame = next(left);
    if (!frame || frame->opcode == 8) return std::nullopt;
    if (frame->opcode == 1) return std::move(frame->payload);
  }
}

namespace {

std::string masked_frame(int opcode, std::string_view payload) {
  std::string frame;
  // The high bit marks the frame as final, so each message is one frame.
  frame += static_cast<char>(0x80 | opcode);
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    // Holds payloads of up to 65535 bytes. One of 200 bytes gets FE 00 C8: the mask bit with 126,
    // then the length, high byte first.
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>((payload.size() >> 8) & 0xff);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  // The protocol wants client frames masked, so the mask bit is set and a key must be present; XOR
  // with zero changes nothing.
  frame += std::string(4, '\0');  // mask 0: the payload goes as it is
  frame += payload;
  return frame;
}

}  // namespace

bool WsTestClient::send_frame(int opcode, std::string_view payload) {
  return test_support::send_all(fd_, masked_frame(opcode, payload));
}

bool WsTestClient::send_text(std::string_view text) { return send_frame(1, text); }

// Sends many pings quickly while also reading, since a server whose replies are not drained could
// stop reading and stall both sides. What is received is thrown away, so frames the test needs
// must be read beforehand.
bool WsTestClient::send_pings(std::size_t count, std::string_view payload) {
  constexpr std::size_t kBatch = 1024;
  const std::string one = masked_frame(9, payload);
  std::string batch;
  for (std::size_t i = 0; i < kBatch; ++i) batch += one;
  std::size_t sent_frames = 0;
  std::string_view rest;
  char sink[65536];
  while (sent_frames < count || !rest.empty()) {
    if (rest.empty()) {
      // Counts frames as they are queued, not once sent: 1500 pings go as 1024 and then 476, and
      // the loop ends only when `rest` is empty too.
      const std::size_t frames = std::min(kBatch, count - sent_frames);
      rest = std::string_view(batch).substr(0, frames * one.size());
      sent_frames += frames;
    }
    pollfd p{fd_, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 10'000) <= 0) return false;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const auto got = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    }
    if (p.revents & POLLOUT) {
      const auto n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // A partial send may stop inside a frame; keeping the remainder in `rest` makes the next
      // send continue at that byte.
      if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return true;
}

bool WsTestClient::send_close(std::uint16_t code, std::string_view reason) {
  std::string payload;
  // The code goes high byte first: 1000 becomes 03 E8.
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xff);
  payload += reason;
  return send_frame(8, payload);
}

// Reads and discards everything, including frames already buffered, until the connection ends or
// time runs out. A close frame alone is not enough; the socket itself must close or fail.
bool WsTestClient::closed_by_peer(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (fill(buffered_.size() + 1, deadline)) buffered_.clear();
  return peer_closed_;
}
