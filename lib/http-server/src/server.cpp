#include "http_server/server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "session_shared.hpp"

namespace http_server {
namespace {

using tcp = boost::asio::ip::tcp;

// The most bytes of an answer that wait in the socket for the peer to take them. Bytes written
// long before the peer reads them have left the processor's caches by then, and the peer's copy
// of them is the slower for it: a peer on this machine takes a whole file about a fifth faster
// when the socket holds this little, while the next bytes are still read, sealed and written in
// time (each write then goes until the socket holds this much).
constexpr int kUnsentBytesHeld = 64 * 1024;

bool is_transient(const boost::system::error_code& ec) {
  return ec == boost::asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open ||
         ec == boost::system::errc::too_many_files_open_in_system ||
         ec == boost::asio::error::connection_aborted || ec == boost::asio::error::no_buffer_space ||
         ec == boost::system::errc::not_enough_memory;
}

// Waits, polling, until every connection of the pass has ended; past the grace period the
// remaining ones are closed.
boost::asio::awaitable<void> drain(HandleState& state) {
  std::chrono::milliseconds grace;
  {
    std::lock_guard lock(state.mutex);
    grace = state.grace;
  }
  // A connection whose handler still awaits something else ends when that returns; it holds
  // what it uses, so the pass need not wait for it past the hard close.
  constexpr auto kAfterHardClose = std::chrono::milliseconds(200);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (state.open_connections() > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline + kAfterHardClose) break;
    if (now >= deadline && !state.hard.exchange(true)) state.cancel_connections(true);
    state.cancel_connections(false);
    co_await runtime::sleep(std::chrono::milliseconds(10));
  }
}

using ConnectionStarter = std::function<void(tcp::socket)>;

void start_connection(tcp::socket socket, const ConnectionStarter& start) {
  // Answers end with small writes (a range's last piece, a status line): sent at once, not
  // held back until the client's delayed acknowledgement.
  boost::system::error_code no_delay_ec;
  socket.set_option(tcp::no_delay(true), no_delay_ec);
  // Not every kernel has it; without it the socket holds as much as its buffer takes.
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentBytesHeld,
               sizeof kUnsentBytesHeld);
  start(std::move(socket));
}

using Acceptor = std::shared_ptr<tcp::acceptor>;

// Accepts on one address until the pass stops or accepting fails; a failure is stored in
// `failure` (when none is yet) and stops the accepts of the other address too.
boost::asio::awaitable<void> accept_loop(Acceptor acceptor, std::shared_ptr<HandleState> state,
                                         ConnectionStarter start,
                                         std::shared_ptr<std::optional<ServeError>> failure,
                                         std::function<void()> stop_all) {
  while (!state->stopping.load() && !*failure) {
    // Each connection lives on one of the runtime's event loops, dealt out in turn; a loop has
    // one thread, so the connection needs no strand of its own.
    auto [accept_ec, socket] = co_await acceptor->async_accept(runtime::executor(), kTuple);
    // Then every connection already waiting is taken at once, not one for each pass through
    // the loop's queue: a burst of clients is not left in the listen queue behind the answers.
    while (!accept_ec && !state->stopping.load()) {
      start_connection(std::move(socket), start);
      socket = acceptor->accept(runtime::executor(), accept_ec);
      if (accept_ec == boost::asio::error::would_block || accept_ec == boost::asio::error::try_again) {
        accept_ec = {};
        break;
      }
    }
    if (state->stopping.load() || *failure) break;
    if (accept_ec) {
      if (is_transient(accept_ec)) {
        co_await runtime::sleep(std::chrono::milliseconds(50));
        continue;
      }
      *failure = ServeError("accept: " + accept_ec.message());
      stop_all();
      break;
    }
  }
}

// Accepts on every address of the listener (the duplicates `fds`, with their protocols) until
// the pass stops or accepting fails, then waits for the pass's connections to end.
boost::asio::awaitable<std::expected<void, ServeError>> accept_all(std::vector<std::pair<int, tcp>> fds,
                                                                   std::shared_ptr<HandleState> state,
                                                                   ConnectionStarter start) {
  auto executor = co_await boost::asio::this_coro::executor;
  std::vector<Acceptor> acceptors;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    auto acceptor = std::make_shared<tcp::acceptor>(executor);
    boost::system::error_code ec;
    acceptor->assign(fds[i].second, fds[i].first, ec);
    if (ec) {
      for (std::size_t rest = i; rest < fds.size(); ++rest) ::close(fds[rest].first);  // no acceptor's yet
      co_return std::unexpected(ServeError("listen: " + ec.message()));
    }
    // The waits are asynchronous; the accepts after one are not, and stop at the first
    // connection not yet there.
    acceptor->non_blocking(true, ec);
    acceptors.push_back(std::move(acceptor));
  }
  // Runs on the pass's strand, as the loops do.
  std::function<void()> stop_all = [acceptors, executor] {
    boost::asio::post(executor, [acceptors] {
      boost::system::error_code ignored;
      for (const auto& acceptor : acceptors) acceptor->cancel(ignored);
    });
  };
  {
    std::lock_guard lock(state->mutex);
    state->wake_acceptor = stop_all;
  }
  auto failure = std::make_shared<std::optional<ServeError>>();
  if (acceptors.size() == 1) {
    co_await accept_loop(acceptors[0], state, start, failure, stop_all);
  } else {
    using namespace boost::asio::experimental::awaitable_operators;
    co_await (accept_loop(acceptors[0], state, start, failure, stop_all) &&
              accept_loop(acceptors[1], state, start, failure, stop_all));
  }
  {
    std::lock_guard lock(state->mutex);
    state->wake_acceptor = nullptr;
  }
  for (const auto& acceptor : acceptors) {
    boost::system::error_code ignored;
    acceptor->close(ignored);  // our duplicates only: the listener keeps the port
  }
  co_await drain(*state);
  if (*failure) co_return std::unexpected(std::move(**failure));
  co_return std::expected<void, ServeError>{};
}

// A file body goes to the socket by sendfile, which has no MSG_NOSIGNAL: a client that leaves in
// the middle of it must fail that send (EPIPE), not end the process.
void ignore_broken_pipes() {
  static const bool ignored = [] {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
  }();
  (void)ignored;
}

boost::asio::awaitable<std::expected<void, ServeError>> serve_on(const LoopbackListener& listener,
                                                                 std::shared_ptr<HandleState> state,
                                                                 ConnectionStarter start) {
  ignore_broken_pipes();
  if (auto listening = listener.listen(); !listening) co_return std::unexpected(std::move(listening.error()));
  std::vector<std::pair<int, tcp>> fds;
  for (const auto& [fd, protocol] :
       {std::pair{listener.native_handle(), tcp::v4()}, std::pair{listener.ipv6_handle(), tcp::v6()}}) {
    if (fd < 0) continue;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      const int error = errno;
      for (const auto& [opened, unused] : fds) ::close(opened);
      co_return std::unexpected(ServeError(std::string("dup: ") + std::strerror(error)));
    }
    fds.emplace_back(copy, protocol);
  }
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  co_return co_await boost::asio::co_spawn(
      strand, accept_all(std::move(fds), std::move(state), std::move(start)), boost::asio::use_awaitable);
}

}  // namespace

boost::asio::awaitable<std::expected<void, ServeError>> serve(const LoopbackListener& listener,
                                                              Handler handler,
                                                              std::shared_ptr<ServerHandle> handle,
                                                              ServerOptions options) {
  auto shared = std::make_shared<SessionShared>(
      SessionShared{std::make_shared<const Handler>(std::move(handler)), options, handle->state()});
  ConnectionStarter start = [shared](tcp::socket socket) {
    auto executor = socket.get_executor();
    boost::asio::co_spawn(executor, plain_connection(std::move(socket), shared), boost::asio::detached);
  };
  co_return co_await serve_on(listener, handle->state(), std::move(start));
}

boost::asio::awaitable<std::expected<void, ServeError>> serve_tls(const LoopbackListener& listener,
                                                                  Handler handler,
                                                                  std::shared_ptr<const TlsProvider> tls,
                                                                  std::shared_ptr<ServerHandle> handle,
                                                                  ServerOptions options) {
  auto shared = std::make_shared<SessionShared>(
      SessionShared{std::make_shared<const Handler>(std::move(handler)), options, handle->state()});
  ConnectionStarter start = [shared, tls](tcp::socket socket) {
    auto executor = socket.get_executor();
    boost::asio::co_spawn(executor, tls_connection(std::move(socket), shared, tls), boost::asio::detached);
  };
  co_return co_await serve_on(listener, handle->state(), std::move(start));
}

}  // namespace http_server
