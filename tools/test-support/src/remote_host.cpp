#include "test_support/remote_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "test_support/network_namespace.hpp"

namespace test_support {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// A listening socket on address:port inside the namespace: opened on a thread that entered it.
int listen_inside(const NetworkNamespace& network, const std::string& address, std::uint16_t port) {
  int fd = -1;
  std::thread([&] {
    if (!network.enter_on_this_thread()) return;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(s, 128) != 0) {
      ::close(s);
      return;
    }
    fd = s;
  }).join();
  return fd;
}

// Both ends of one relayed connection; either side's end or fault ends the other's too.
struct Pair {
  tcp::socket outer;
  tcp::socket inner;
  int open_directions = 2;

  explicit Pair(asio::io_context& ioc) : outer(ioc), inner(ioc) {}
  void close() {
    boost::system::error_code ignored;
    outer.close(ignored);
    inner.close(ignored);
  }
};

asio::awaitable<void> pump(std::shared_ptr<Pair> pair, tcp::socket& from, tcp::socket& to) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    auto [read_error, n] = co_await from.async_read_some(asio::buffer(buffer), kNoThrow);
    if (read_error == asio::error::eof) {
      // A half close passes on as one; the pair closes once both directions have ended.
      boost::system::error_code ignored;
      to.shutdown(tcp::socket::shutdown_send, ignored);
      if (--pair->open_directions == 0) pair->close();
      co_return;
    }
    if (read_error) break;
    auto [write_error, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), kNoThrow);
    if (write_error) break;
  }
  pair->close();
}

}  // namespace

struct RemoteHost::Impl {
  NetworkNamespace network;
  asio::io_context ioc{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(ioc);
  std::mutex mutex;
  std::set<std::uint16_t> forwarded;
  std::thread thread;

  Impl() {
    // The thread that connects to 127.0.0.1 stays in this process's own namespace.
    thread = std::thread([this] { ioc.run(); });
  }
  ~Impl() {
    work.reset();
    ioc.stop();
    if (thread.joinable()) thread.join();
  }

  asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::uint16_t port) {
    for (;;) {
      auto pair = std::make_shared<Pair>(ioc);
      auto [error] = co_await acceptor->async_accept(pair->outer, kNoThrow);
      if (error) co_return;
      asio::co_spawn(ioc, relay(std::move(pair), port), asio::detached);
    }
  }

  asio::awaitable<void> relay(std::shared_ptr<Pair> pair, std::uint16_t port) {
    const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), port);
    auto [error] = co_await pair->inner.async_connect(local, kNoThrow);
    if (error) {
      pair->close();
      co_return;
    }
    boost::system::error_code ignored;
    pair->inner.set_option(tcp::no_delay(true), ignored);
    pair->outer.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(ioc, pump(pair, pair->outer, pair->inner), asio::detached);
    asio::co_spawn(ioc, pump(pair, pair->inner, pair->outer), asio::detached);
  }
};

std::expected<std::unique_ptr<RemoteHost>, std::string> RemoteHost::make() {
  if (::geteuid() != 0) return std::unexpected("no remote host: making a network namespace needs root");
  try {
    return std::unique_ptr<RemoteHost>(new RemoteHost(std::make_unique<Impl>()));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("no remote host: ") + e.what());
  }
}

RemoteHost::RemoteHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RemoteHost::~RemoteHost() = default;

const std::string& RemoteHost::address() const { return impl_->network.address(); }

void RemoteHost::forward(std::uint16_t port) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->forwarded.contains(port)) return;
  const int fd = listen_inside(impl_->network, address(), port);
  if (fd < 0) throw std::runtime_error("cannot listen on the remote host's port " + std::to_string(port));
  auto acceptor = std::make_shared<tcp::acceptor>(impl_->ioc, tcp::v4(), fd);
  impl_->forwarded.insert(port);
  asio::co_spawn(impl_->ioc, impl_->accept_loop(std::move(acceptor), port), asio::detached);
}

std::string RemoteHost::reach(std::string_view loopback_url) {
  constexpr std::string_view kHost = "127.0.0.1:";
  const auto scheme_end = loopback_url.find("://");
  if (scheme_end == std::string_view::npos || loopback_url.substr(scheme_end + 3, kHost.size()) != kHost)
    throw std::invalid_argument("not a loopback URL: " + std::string(loopback_url));
  const auto port_start = scheme_end + 3 + kHost.size();
  const auto port_end = loopback_url.find_first_not_of("0123456789", port_start);
  const auto port_text = loopback_url.substr(port_start, port_end - port_start);
  forward(static_cast<std::uint16_t>(std::stoi(std::string(port_text))));
  return std::string(loopback_url.substr(0, scheme_end + 3)) + address() + ":" + std::string(port_text) +
         std::string(port_end == std::string_view::npos ? "" : loopback_url.substr(port_end));
}

}  // namespace test_support
