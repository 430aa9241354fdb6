#pragma once

// Loopback listeners serving one handler over plain HTTP/1.1 or HTTPS.
//
//   auto listener = http_server::LoopbackListener::bind(0);        // held from now on
//   auto handle = std::make_shared<http_server::ServerHandle>();
//   co_await http_server::serve(*listener, handler, handle);        // until handle->shutdown()
//
// One coroutine per connection; requests of a connection are answered one after another.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http_server/response.hpp"
#include "http_server/tls.hpp"

namespace http_server {

using namespace std::chrono_literals;

struct ServerOptions {
  std::size_t header_limit = 16 * 1024;      // request line and header fields; more is 431
  std::size_t body_limit = 2 * 1024 * 1024;  // longer bodies reach the handler as TooLarge
  // Time for a whole request header to arrive (also the keep-alive idle time).
  std::chrono::milliseconds header_timeout = 30s;
  // Time for the body, and for each write of an answer to make progress.
  std::chrono::milliseconds body_timeout = 60s;
  std::chrono::milliseconds write_timeout = 120s;
  std::chrono::milliseconds tls_handshake_timeout = 10s;
  // After an answer marked `awake_for_next` on a connection that stays open, how long the
  // connection's event loop stays awake for its next request (runtime::stay_awake, within its
  // bound); 0: it may sleep at once.
  std::chrono::microseconds awake_after_answer{0};
};

// Why a listener could not serve.
class ServeError {
 public:
  explicit ServeError(std::string text) : text_(std::move(text)) {}
  const std::string& to_string() const { return text_; }
  std::string debug() const { return "ServeError(\"" + text_ + "\")"; }

 private:
  std::string text_;
};

// A TCP socket bound to 127.0.0.1, held from the moment the port is chosen so nothing else can
// take it; serving passes listen on it one after another.
// Whether another socket holds `port` on the IPv6 loopback address, where a client that
// resolves "localhost" may connect first.
bool ipv6_loopback_port_taken(std::uint16_t port);

class LoopbackListener {
 public:
  // Port 0 lets the system choose a free one. `reuse_after_close` is for a port that is
  // listened on at once: it may be taken while connections of an earlier holder (a previous
  // run) linger in TIME_WAIT. Without it, a bound port cannot be bound by anyone else even
  // before it listens.
  static std::expected<LoopbackListener, ServeError> bind(std::uint16_t port, bool reuse_after_close = false);

  LoopbackListener(LoopbackListener&&) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }
  int native_handle() const { return fd_; }

  // Starts listening (again is harmless). The connections it accepts may then be bound over
  // in TIME_WAIT by a later holder that binds with `reuse_after_close`, such as a next run.
  std::expected<void, ServeError> listen() const;

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

struct HandleState;

// The control of one serving pass. Shutting down stops accepting, lets requests in progress
// finish and closes idle connections; after `grace`, every connection still open is closed.
// Once told, it stays told. Safe to call from any thread.
class ServerHandle {
 public:
  ServerHandle();
  ~ServerHandle();
  void shutdown(std::chrono::milliseconds grace = 1s);
  bool is_shut_down() const;
  const std::shared_ptr<HandleState>& state() const { return state_; }

 private:
  std::shared_ptr<HandleState> state_;
};

// Serves `handler` on the listener until `handle` is shut down (then succeeds, once every
// connection has ended) or accepting fails.
boost::asio::awaitable<std::expected<void, ServeError>> serve(const LoopbackListener& listener,
                                                              Handler handler,
                                                              std::shared_ptr<ServerHandle> handle,
                                                              ServerOptions options = {});

// The same over TLS: each handshake takes the provider's current context.
boost::asio::awaitable<std::expected<void, ServeError>> serve_tls(const LoopbackListener& listener,
                                                                  Handler handler,
                                                                  std::shared_ptr<const TlsProvider> tls,
                                                                  std::shared_ptr<ServerHandle> handle,
                                                                  ServerOptions options = {});

}  // namespace http_server
