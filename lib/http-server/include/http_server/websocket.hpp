#pragma once

// The WebSocket hook: a handler answers `websocket_upgrade(req, session)`; the server then
// completes the RFC 6455 handshake (with the header fields of that answer, so layers such as
// CORS still apply) and runs `session` with the socket until it returns.
//
// The socket's operations may be called from any task: each runs on the connection's own
// strand. One receive and one send may be in flight at the same time.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http_server/request.hpp"
#include "http_server/response.hpp"

namespace http_server {

struct WsMessage {
  enum class Kind { Text, Binary, Ping, Pong, Close };
  Kind kind = Kind::Text;
  std::string data;                         // payload; the reason of a Close
  std::optional<std::uint16_t> close_code;  // a Close without a code has none
};

// A failed WebSocket operation (the connection is gone or broke).
class WsError {
 public:
  explicit WsError(std::string text) : text_(std::move(text)) {}
  const std::string& to_string() const { return text_; }
  std::string debug() const { return "WsError(\"" + text_ + "\")"; }

 private:
  std::string text_;
};

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  virtual boost::asio::awaitable<std::expected<void, WsError>> send_text(std::string text) = 0;
  virtual boost::asio::awaitable<std::expected<void, WsError>> send_ping(std::string payload) = 0;
  // The next message from the peer, control frames included; a Close is the last.
  virtual boost::asio::awaitable<std::expected<WsMessage, WsError>> receive() = 0;
  virtual boost::asio::awaitable<std::expected<void, WsError>> close(std::uint16_t code,
                                                                     std::string reason) = 0;
  // Ends the connection at once, waking a pending receive or send with an error.
  virtual void abort() = 0;
  virtual const Peer& peer() const = 0;
};

// Whether the request asks for a WebSocket (GET with Connection: upgrade, Upgrade: websocket,
// Sec-WebSocket-Version 13 and a key).
bool is_websocket_upgrade(const Request& req);

// Whether any Sec-WebSocket-Protocol field of the request offers `protocol` (names compare
// exactly, letter case included).
bool offers_subprotocol(const Request& req, std::string_view protocol);

// The answer that switches the connection; a request that is no upgrade gets 400.
Response websocket_upgrade(const Request& req, WebSocketSession session);

}  // namespace http_server
