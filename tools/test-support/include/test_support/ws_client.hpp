#pragma once

// A minimal blocking WebSocket client for tests: the upgrade with chosen header lines, then
// frames read one by one (server frames are unmasked) and masked frames sent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct WsFrame {
  int opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
  std::string payload;
};

class WsTestClient {
 public:
  // Connects to 127.0.0.1:port; `receive_buffer` (bytes) shrinks the socket's buffer, for a
  // client that stops reading early.
  explicit WsTestClient(std::uint16_t port, std::optional<int> receive_buffer = std::nullopt);
  ~WsTestClient();
  WsTestClient(const WsTestClient&) = delete;
  WsTestClient& operator=(const WsTestClient&) = delete;

  // Sends the upgrade of `path` with `extra` header lines ("Name: value\r\n" each); the answer's
  // status (101 on success), 0 when none came.
  int upgrade(std::string_view path, std::string_view extra);
  // The status line and header lines of the upgrade's answer.
  const std::string& answer_head() const { return head_; }
  // The next frame, or none when the connection ended or `limit` passed.
  std::optional<WsFrame> next(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The next text frame, skipping control frames; none as above.
  std::optional<std::string> next_text(std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool send_text(std::string_view text);
  // Sends `count` Ping frames with `payload` as fast as the connection takes them, reading and
  // dropping whatever the server sends meanwhile (its Pongs), so that its answers never hold it
  // up. False when the connection ended before all were sent.
  bool send_pings(std::size_t count, std::string_view payload);
  bool send_close(std::uint16_t code, std::string_view reason);
  // Whether the server has closed the connection (reads what is pending to find out).
  bool closed_by_peer(std::chrono::milliseconds limit);

 private:
  bool fill(std::size_t n, std::chrono::steady_clock::time_point deadline);
  bool send_frame(int opcode, std::string_view payload);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string head_;
  std::string buffered_;
  bool peer_closed_ = false;  // a read found the connection ended (closed or reset)
};
