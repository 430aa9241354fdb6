#pragma once

// A bare TCP client for feeding a server bytes exactly as written, broken or slow ones included.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class RawClient {
 public:
  explicit RawClient(std::uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Reads until the peer closes or `limit` passes; what came.
  std::string read_until_close(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads until `marker` has arrived (or close / limit).
  std::string read_until(std::string_view marker, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void close_write();

 private:
  int fd_ = -1;
  std::string buffered_;
};

// Waits until something accepts connections on 127.0.0.1:port; false when time ran out.
bool wait_until_listening(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A complete GET with the given extra header lines ("Name: value\r\n" each).
std::string get_request(std::string_view target, std::string_view extra = "", bool keep_alive = true);
// The status code of the first answer in `bytes`, or 0.
int status_of(std::string_view bytes);
// The body after the first blank line.
std::string body_of(std::string_view bytes);
