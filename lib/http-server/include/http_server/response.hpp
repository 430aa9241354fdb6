#pragma once

// What a handler answers: a status, header fields and a body that is either held whole or
// streamed from a source in chunks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http_server/request.hpp"

namespace http_server {

class WebSocket;

// A body delivered piece by piece while the answer is written. Used by one task at a time.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Fills up to buffer.size() bytes; 0 at the end. An error ends the answer early and closes
  // the connection (the client sees a short body).
  virtual boost::asio::awaitable<std::expected<std::size_t, std::string>> read(std::span<char> buffer) = 0;
  // Bytes the next reads hand over without waiting for anything. The server gathers pieces
  // into one socket write while this is above 0, and writes what it has as soon as it is 0.
  virtual std::size_t ready() const { return 0; }
  // A source that reads through a buffer of its own may lend it, so that the server writes the
  // bytes from there instead of reading copies of them. fill() reads the next bytes into that
  // buffer when it holds none (0 at the end, an error as read() fails); held() shows the bytes it
  // holds, which stay in place until the next read(), fill() or drop(); drop(n) takes the first
  // n of them as delivered. A source that lends nothing keeps these and is only read.
  virtual bool lends() const { return false; }
  virtual boost::asio::awaitable<std::expected<std::size_t, std::string>> fill() { co_return std::size_t{0}; }
  virtual std::span<const char> held() const { return {}; }
  virtual void drop(std::size_t /*n*/) {}
};

// Runs on the connection once the WebSocket handshake is done; the connection ends with it.
using WebSocketSession = std::function<boost::asio::awaitable<void>(std::unique_ptr<WebSocket>)>;

struct Response {
  int status = 200;
  Headers headers;
  std::string body;

  // When set, the body is read from here instead of `body`.
  std::unique_ptr<BodySource> stream;
  // Length of the streamed body: sent as content-length; none sends it chunked.
  std::optional<std::uint64_t> stream_length;
  // Bytes asked of the source per read; pieces ready at once are gathered into larger writes.
  std::size_t chunk_size = 128 * 1024;

  // The client is about to ask again (a player's next range): after this answer the connection's
  // loop stays awake for its next request, as ServerOptions::awake_after_answer says. Only
  // answers the agent wants to be quick for set it; a refusal never does.
  bool awake_for_next = false;

  // When set (see websocket.hpp), the connection switches to WebSocket instead of answering.
  WebSocketSession websocket;

  // Status and no body.
  static Response empty(int status);
  // content-type "text/plain; charset=utf-8".
  static Response text(int status, std::string body);
  // content-type "application/json".
  static Response json(int status, std::string body);
  static Response streamed(int status, std::unique_ptr<BodySource> source,
                           std::optional<std::uint64_t> length);
};

// The route's answer to one request.
using Handler = std::function<boost::asio::awaitable<Response>(Request)>;

// Middleware: sees the request before `next` and its answer after; may answer by itself.
using Layer = std::function<boost::asio::awaitable<Response>(Request, const Handler& next)>;

// `inner` seen through `layer`; the outermost layer is the one applied last.
Handler with_layer(Handler inner, Layer layer);

}  // namespace http_server
