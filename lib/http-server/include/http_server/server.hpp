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

// A TCP port held on both loopback addresses, 127.0.0.1 and [::1], from the moment it is
// chosen, so that nothing else can take it on either: a client that resolves "localhost" may
// connect to either, [::1] first. Serving passes listen on both, one pass after another.
// On a machine without IPv6 (or without ::1) the port is held on 127.0.0.1 alone, as nobody can
// listen on [::1] there either.
class LoopbackListener {
 public:
  // Port 0 lets the system choose one that is free on both addresses. A given port fails when
  // either address is taken. `reuse_after_close` is for a port that is listened on at once: it
  // may be taken while connections of an earlier holder (a previous run) linger in TIME_WAIT.
  // Without it, a bound port cannot be bound by anyone else even before it listens.
  [[nodiscard]] static std::expected<LoopbackListener, ServeError> bind(std::uint16_t port,
                                                                        bool reuse_after_close = false);

  LoopbackListener(LoopbackListener&&) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }
  // The socket of 127.0.0.1, and that of [::1] (-1 when there is none here).
  int native_handle() const { return fd_; }
  int ipv6_handle() const { return ipv6_fd_; }

  // Starts listening on both (again is harmless). The connections it accepts may then be bound
  // over in TIME_WAIT by a later holder that binds with `reuse_after_close`, such as a next run.
  [[nodiscard]] std::expected<void, ServeError> listen() const;

 private:
  LoopbackListener(int fd, int ipv6_fd, std::uint16_t port) : fd_(fd), ipv6_fd_(ipv6_fd), port_(port) {}
  void close();
  int fd_ = -1;
  int ipv6_fd_ = -1;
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
