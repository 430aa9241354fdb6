/*
 * Runs the HTTPS server on a loopback port as a background task, from the constructor until the
 * destructor has joined it. The handler answers with a running number kept per client port, so a
 * test can tell a reused connection from a new one.
 */
#include "support/tls_peer.hpp"

#include <sys/socket.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include "http_server/server.hpp"
#include "runtime/runtime.hpp"

namespace cert_test {
namespace {

namespace asio = boost::asio;

// Requests counted per connection, known by the client's port.
class RequestCounter {
 public:
  int next(std::uint16_t peer_port) {
    std::lock_guard lock(mutex_);
    // A port not seen before starts at 0, so its first request gives 1. The lock allows handlers
    // to run on several threads.
    return ++counts_[peer_port];
  }

 private:
  std::mutex mutex_;
  std::map<std::uint16_t, int> counts_;
};

}  // namespace

// Held through a pointer, so the listener and the handle keep their addresses while the server
// task uses them.
struct TlsAcceptor::Impl {
  http_server::LoopbackListener listener;
  std::shared_ptr<http_server::ServerHandle> handle = std::make_shared<http_server::ServerHandle>();
  std::shared_ptr<RequestCounter> counter = std::make_shared<RequestCounter>();
  std::optional<runtime::JoinHandle<std::expected<void, http_server::ServeError>>> task;

  explicit Impl(http_server::LoopbackListener l) : listener(std::move(l)) {}
};

TlsAcceptor::TlsAcceptor(cert::TlsServerConfig config) {
  // Port 0 lets the system pick a free port, which port() then reports to the client.
  auto listener = http_server::LoopbackListener::bind(0);
  if (!listener) throw std::runtime_error(listener.error().to_string());
  // Listening before the constructor returns, so a client may connect at once.
  if (::listen(listener->native_handle(), 64) != 0) throw std::runtime_error("listen failed");
  impl_ = std::make_unique<Impl>(std::move(*listener));
  // The handler shares ownership of the counter, so the counter lives as long as the handler does.
  http_server::Handler handler =
      [counter = impl_->counter](http_server::Request request) -> asio::awaitable<http_server::Response> {
    co_return http_server::Response::text(200, "ok " + std::to_string(counter->next(request.peer.port)));
  };
  impl_->task.emplace(runtime::spawn(
      http_server::serve_tls(impl_->listener, std::move(handler), config.provider(), impl_->handle)));
}

TlsAcceptor::~TlsAcceptor() {
  // Shuts down with no grace period, then waits for the task to end; only after that may the
  // listener be destroyed.
  impl_->handle->shutdown(std::chrono::milliseconds(0));
  (void)runtime::block_on(impl_->task->join());
}

std::uint16_t TlsAcceptor::port() const { return impl_->listener.port(); }

}  // namespace cert_test
