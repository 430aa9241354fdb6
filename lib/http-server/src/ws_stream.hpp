#pragma once

// The byte stream under a connection's WebSocket: the plain or TLS stream of the connection
// behind one small interface, so that the WebSocket engine is compiled once for both. Only the
// forwarding to each stream (websocket_session.hpp) is compiled per stream type.

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/error_code.hpp>

namespace http_server {

// The first buffers of a sequence, as many as one gathering read or write of the socket takes;
// the operations that use it transfer "some" bytes, so the rest waits for the next call.
template <class Buffer>
class BufferList {
 public:
  static constexpr std::size_t kMax = 64;

  template <class Sequence>
  explicit BufferList(const Sequence& buffers) {
    auto it = boost::asio::buffer_sequence_begin(buffers);
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end && count_ < kMax; ++it) items_[count_++] = Buffer(*it);
  }

  const Buffer* begin() const { return items_.data(); }
  const Buffer* end() const { return items_.data() + count_; }

 private:
  std::array<Buffer, kMax> items_{};
  std::size_t count_ = 0;
};

// What a connection's stream does for its WebSocket; every call is made on the connection's
// strand. Each handler comes with the executor it is to complete on (its own associated
// executor): the stream's operations dispatch and post through that one.
class WsTransport {
 public:
  using IoHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
  using TeardownHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;
  using Executor = boost::asio::any_io_executor;

  virtual ~WsTransport() = default;
  // The connection's strand.
  virtual Executor executor() = 0;
  virtual void read_some(BufferList<boost::asio::mutable_buffer> buffers, Executor on, IoHandler handler) = 0;
  virtual void write_some(BufferList<boost::asio::const_buffer> buffers, Executor on, IoHandler handler) = 0;
  // Ends the connection once the closing handshake is done, as the stream type does it (the TLS
  // shutdown first; then the TCP shutdown, reading until the peer's end, and the close).
  virtual void teardown(boost::beast::role_type role, Executor on, TeardownHandler handler) = 0;
  // Closes the socket at once (a handshake past its time, a cancelled close).
  virtual void close() = 0;
};

// The executor a handler completes on: its associated one, else the connection's strand.
template <class Handler>
WsTransport::Executor handler_executor(const Handler& handler, WsTransport& transport) {
  return boost::asio::get_associated_executor(handler, transport.executor());
}

// An asynchronous read and write stream over a WsTransport.
class WsStream {
 public:
  using executor_type = boost::asio::any_io_executor;

  explicit WsStream(std::unique_ptr<WsTransport> transport) : transport_(std::move(transport)) {}

  executor_type get_executor() { return transport_->executor(); }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return start<boost::asio::mutable_buffer>(&WsTransport::read_some, buffers, token);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return start<boost::asio::const_buffer>(&WsTransport::write_some, buffers, token);
  }

  WsTransport& transport() { return *transport_; }

 private:
  // Starts a read or a write of the transport with the handler of `token`.
  template <class Buffer, class Buffers, class Token>
  auto start(void (WsTransport::*io)(BufferList<Buffer>, WsTransport::Executor, WsTransport::IoHandler),
             const Buffers& buffers, Token& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [io](auto handler, WsTransport* transport, BufferList<Buffer> list) {
          auto on = handler_executor(handler, *transport);
          (transport->*io)(list, std::move(on), std::move(handler));
        },
        token, transport_.get(), BufferList<Buffer>(buffers));
  }

  std::unique_ptr<WsTransport> transport_;
};

// The WebSocket engine finds these by argument-dependent lookup: how the stream ends after the
// closing handshake, and how it is closed at once.
template <class Handler>
void async_teardown(boost::beast::role_type role, WsStream& stream, Handler&& handler) {
  boost::asio::async_initiate<Handler, void(boost::system::error_code)>(
      [](auto done, WsTransport* transport, boost::beast::role_type r) {
        auto on = handler_executor(done, *transport);
        transport->teardown(r, std::move(on), std::move(done));
      },
      handler, &stream.transport(), role);
}

inline void beast_close_socket(WsStream& stream) { stream.transport().close(); }

}  // namespace http_server
