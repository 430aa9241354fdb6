#pragma once

// The WebSocket session of a connection whose request asked for one: the handshake with the
// header fields of the handler's answer, then the handler's session over the socket. The
// session itself is compiled once (websocket_session.cpp); what is compiled for each stream
// type is only the forwarding of WsTransport to that stream.

#include <memory>

#include <boost/asio/bind_executor.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "session.hpp"
#include "ws_stream.hpp"

namespace http_server {

// Runs the WebSocket session of the connection `conn` whose bytes `transport` carries.
boost::asio::awaitable<void> run_websocket_session(std::shared_ptr<ConnectionControl> conn, Peer peer,
                                                   std::unique_ptr<WsTransport> transport,
                                                   http::request<http::string_body> msg, Response res);

template <class Stream>
class StreamTransport final : public WsTransport {
 public:
  explicit StreamTransport(std::shared_ptr<Connection<Stream>> conn) : conn_(std::move(conn)) {}

  Executor executor() override { return conn_->stream.get_executor(); }

  void read_some(BufferList<boost::asio::mutable_buffer> buffers, Executor on, IoHandler handler) override {
    conn_->stream.async_read_some(buffers, boost::asio::bind_executor(std::move(on), std::move(handler)));
  }

  void write_some(BufferList<boost::asio::const_buffer> buffers, Executor on, IoHandler handler) override {
    conn_->stream.async_write_some(buffers, boost::asio::bind_executor(std::move(on), std::move(handler)));
  }

  void teardown(boost::beast::role_type role, Executor on, TeardownHandler handler) override {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, conn_->stream, boost::asio::bind_executor(std::move(on), std::move(handler)));
  }

  void close() override { boost::beast::close_socket(boost::beast::get_lowest_layer(conn_->stream)); }

 private:
  std::shared_ptr<Connection<Stream>> conn_;
};

template <class Stream>
boost::asio::awaitable<void> run_websocket(std::shared_ptr<Connection<Stream>> conn,
                                           http::request<http::string_body> msg, Response res) {
  // The WebSocket times its own handshakes; the stream's timer of the HTTP session stops here.
  boost::beast::get_lowest_layer(conn->stream).expires_never();
  Peer peer = conn->peer;
  auto transport = std::make_unique<StreamTransport<Stream>>(conn);
  co_await run_websocket_session(std::move(conn), std::move(peer), std::move(transport), std::move(msg),
                                 std::move(res));
}

}  // namespace http_server
