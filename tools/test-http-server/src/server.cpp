#include "test_http/server.hpp"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "range.hpp"

namespace test_http {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
// Makes an awaited operation return its error code as the first tuple element instead of throwing,
// so that a broken connection is an ordinary case for the coroutines.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
}

// The io_context comes first because the acceptor is built on it and must be destroyed before it.
// The mutex guards the routes, the requests and the three counters; the port and the TLS context
// are set before the thread starts and are not changed afterwards.
struct Server::Impl {
  asio::io_context ioc{1};
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor{ioc};
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, Handler, std::less<>> routes;
  std::vector<RecordedRequest> requests;
  std::size_t aborted = 0;
  std::size_t completed = 0;
  std::size_t connections = 0;

  std::thread thread;

  Impl(std::optional<TlsIdentity> identity, std::uint16_t wanted_port) {
    if (identity) {
      tls.emplace(asio::ssl::context::tls_server);
      tls->use_certificate_chain(asio::buffer(identity->cert_chain_pem));
      tls->use_private_key(asio::buffer(identity->key_pem), asio::ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), wanted_port);
    acceptor.open(endpoint.protocol());
    // Must come before bind to have an effect; it lets a fixed port be bound again while old
    // connections on it are still in TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // With a wanted port of 0 the kernel picks a free one, so the real number is read back from
    // the socket.
    port = acceptor.local_endpoint().port();
    // Spawned before the thread starts, because run() returns at once when the io_context has no
    // work.
    asio::co_spawn(ioc, accept_loop(), asio::detached);
    thread = std::thread([this] { ioc.run(); });
  }

  ~Impl() {
    // stop() makes run() return even though coroutines are still waiting; the join must come
    // before the members are destroyed, since the thread uses them.
    ioc.stop();
    if (thread.joinable()) thread.join();
  }

  // Applies the change under the lock and notifies after releasing it, so that a woken waiter does
  // not block on the mutex straight away.
  void note(auto&& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  // `done` runs with the mutex held, so it must read the fields directly; the Server methods that
  // lock would deadlock here. On a timeout the result is the last value of `done`.
  bool wait(std::chrono::milliseconds timeout, auto&& done) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, done);
  }

  // Records the request before the handler runs, so a waiter can see it before any answer is
  // written. The handler is copied under the lock and called without it: it may call the Server's
  // locking methods, and a route replaced meanwhile does not disturb it. It runs on the server
  // thread, so while it blocks, no other connection moves on.
  Reply answer(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      if (auto it = routes.find(request.path); it != routes.end()) handler = it->second;
    }
    changed.notify_all();
    if (!handler) return Reply::text(404, "no route");
    return handler(request);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      // Counted before the TLS handshake, so connections whose handshake fails are included.
      note([&] { ++connections; });
      if (tls) {
        asio::co_spawn(ioc, serve_tls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(ioc, serve_plain(std::move(socket)), asio::detached);
      }
    }
  }

  // Takes the socket by value so that the coroutine frame owns it for as long as serve() uses it
  // by reference.
  asio::awaitable<void> serve_plain(tcp::socket socket) { co_await serve(socket); }

  asio::awaitable<void> serve_tls(tcp::socket socket) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kNoThrow);
    if (ec) co_return;
    co_await serve(stream);
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream) {
    // Lives as long as the connection: a read may take in bytes of the next request, which the
    // next turn of the loop must find here.
    boost::beast::flat_buffer buffer;
    for (;;) {
      // A parser holds one message, so each request needs a new one.
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      auto [ec, ignored] = co_await http::async_read(stream, buffer, parser, kNoThrow);
      if (ec) co_return;
      const auto& message = parser.get();

      RecordedRequest request;
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      // "/a?x=1" gives "/a"; without a '?' find returns npos and substr keeps the whole target.
      request.path = request.target.substr(0, request.target.find('?'));
      for (const auto& field : message)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      request.body = message.body();

      const Reply reply = answer(request);
      const bool keep_open = co_await respond(stream, buffer, request, message.keep_alive(), reply);
      if (!keep_open) {
        boost::system::error_code ignore;
        // Closes the TCP socket directly, under TLS too, so the client gets no close_notify first.
        stream.lowest_layer().close(ignore);
        co_return;
      }
    }
  }

  // Writes the answer; false when the connection must end (closed, cut, stalled, peer gone).
  template <class Stream>
  asio::awaitable<bool> respond(Stream& stream, boost::beast::flat_buffer& buffer,
                                const RecordedRequest& request, bool keep_alive, const Reply& reply) {
    asio::steady_timer timer(ioc);
    if (reply.head_delay.count() > 0) {
      timer.expires_after(reply.head_delay);
      // Suspends only this coroutine; other connections are served in the meantime.
      co_await timer.async_wait(kNoThrow);
    }

    // An endless reply leaves the path here, so ranges, cuts, stalls and throttling do not apply
    // to it.
    if (reply.endless) co_return co_await respond_without_end(stream, reply);

    const std::uint64_t size = reply.body.size();
    int status = reply.status;
    std::uint64_t first = 0;
    std::uint64_t length = size;
    std::optional<std::string> content_range;
    // Ranges apply to a 200 reply only; an error or a redirect goes out as it is.
    if (reply.ranges && status == 200) {
      if (auto range_header = request.header("range")) {
        const RangeAnswer range = answer_range(*range_header, size);
        if (range.kind == RangeAnswer::Kind::Partial) {
          status = 206;
          first = range.first;
          // The last position is inclusive, hence the + 1: "bytes=2-5" of 10 bytes gives first 2,
          // length 4 and "bytes 2-5/10".
          length = range.last - range.first + 1;
          content_range = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                          std::to_string(size);
        } else if (range.kind == RangeAnswer::Kind::Unsatisfiable) {
          status = 416;
          length = 0;
          content_range = "bytes */" + std::to_string(size);
        }
      }
    }

    const bool stops_early = reply.cut_after.has_value() || reply.stall_after.has_value();
    http::response<http::empty_body> head{static_cast<http::status>(status), 11};
    for (const auto& [name, value] : reply.headers) head.insert(name, value);
    if (content_range) head.set(http::field::content_range, *content_range);
    // Announces the full length even when the body will be cut or stalled, which is how the client
    // can tell that bytes are lacking. set() replaces a Content-Length given by the Reply, whereas
    // insert() above keeps repeated names.
    head.set(http::field::content_length, std::to_string(length));
    head.keep_alive(keep_alive && !stops_early);

    http::response_serializer<http::empty_body> serializer{head};
    if (auto [ec, n] = co_await http::async_write_header(stream, serializer, kNoThrow); ec) {
      note([&] { ++aborted; });
      co_return false;
    }

    const bool head_only = request.method == "HEAD";
    // A HEAD answer carries the same Content-Length as the GET, but no body bytes.
    std::uint64_t to_send = head_only ? 0 : length;
    if (reply.cut_after) to_send = std::min<std::uint64_t>(to_send, *reply.cut_after);
    if (reply.stall_after) to_send = std::min<std::uint64_t>(to_send, *reply.stall_after);

    std::size_t piece = reply.chunk_size;
    // A throttled body goes out in pieces of at most a twentieth of a second's worth, and at least
    // one byte: at 1000 bytes per second, pieces of up to 50.
    if (reply.bytes_per_second > 0)
      piece = std::min(piece, std::max<std::size_t>(1, reply.bytes_per_second / 20));
    const auto started = Clock::now();
    std::uint64_t sent = 0;
    while (sent < to_send) {
      // The delay falls between pieces, so the first one is sent without it.
      if (sent > 0 && reply.chunk_delay.count() > 0) {
        timer.expires_after(reply.chunk_delay);
        co_await timer.async_wait(kNoThrow);
      }
      if (reply.bytes_per_second > 0) {
        // The time is reckoned from the start and not from the previous piece, so that time spent
        // writing does not add up. At 1000 bytes per second, the piece after the first 50 bytes is
        // due at 50 ms.
        timer.expires_at(started + std::chrono::microseconds(sent * 1'000'000 / reply.bytes_per_second));
        co_await timer.async_wait(kNoThrow);
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, to_send - sent));
      auto [ec, written] =
          co_await asio::async_write(stream, asio::buffer(reply.body.data() + first + sent, n), kNoThrow);
      if (ec) {
        note([&] { ++aborted; });
        co_return false;
      }
      sent += n;
    }

    if (reply.stall_after && sent < length) {
      // Silent until the client gives up and closes the connection.
      for (;;) {
        // Reading is how the client's close is noticed, as it makes the read fail. Bytes that
        // arrive are never committed to the buffer and so are dropped.
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), kNoThrow);
        if (ec) break;
        buffer.consume(buffer.size());
      }
      note([&] { ++aborted; });
      co_return false;
    }
    // A cut that the Reply asked for counts neither as aborted nor as completed.
    if (reply.cut_after && sent < length) co_return false;
    // Reached once the last write has succeeded, which does not mean that the client has read the
    // bytes yet.
    note([&] { ++completed; });
    co_return keep_alive;
  }

  // A chunked body that never ends; always false (the peer has gone when it returns).
  template <class Stream>
  asio::awaitable<bool> respond_without_end(Stream& stream, const Reply& reply) {
    http::response<http::empty_body> head{static_cast<http::status>(reply.status), 11};
    for (const auto& [name, value] : reply.headers) head.insert(name, value);
    head.set(http::field::transfer_encoding, "chunked");
    http::response_serializer<http::empty_body> serializer{head};
    if (auto [ec, n] = co_await http::async_write_header(stream, serializer, kNoThrow); ec) {
      note([&] { ++aborted; });
      co_return false;
    }
    char size_line[32];
    // Chunk sizes are hexadecimal: a body of 26 bytes gives the line "1a".
    const int size_length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", reply.body.size());
    // The buffers only point at size_line and the body, so both must stay unchanged while the loop
    // sends the same chunk again and again.
    const std::array<asio::const_buffer, 3> chunk{
        asio::buffer(size_line, static_cast<std::size_t>(size_length)), asio::buffer(reply.body),
        asio::buffer("\r\n", 2)};
    // An empty body skips the loop, because a chunk of size zero would mark the end of the answer.
    while (!reply.body.empty()) {
      auto [ec, written] = co_await asio::async_write(stream, chunk, kNoThrow);
      if (ec) break;
    }
    note([&] { ++aborted; });
    co_return false;
  }
};

Server::Server() : impl_(std::make_unique<Impl>(std::nullopt, 0)) {}
Server::Server(TlsIdentity identity) : impl_(std::make_unique<Impl>(std::move(identity), 0)) {}
Server::Server(TlsIdentity identity, std::uint16_t port)
    : impl_(std::make_unique<Impl>(std::move(identity), port)) {}
Server::~Server() = default;

std::uint16_t Server::port() const { return impl_->port; }

// Names the address and not a host name, so a client that verifies needs a certificate valid for
// 127.0.0.1.
std::string Server::origin() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

std::string Server::url(std::string_view path) const { return origin() + std::string(path); }

// Wraps the fixed Reply in a handler that returns a copy of it for each request.
void Server::route(std::string path, Reply reply) {
  route(std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void Server::route(std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // Replaces an earlier handler for the same path; requests already being answered keep the copy
  // they took.
  impl_->routes.insert_or_assign(std::move(path), std::move(handler));
}

// Returns a copy, which stays valid while the server thread goes on recording.
std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t Server::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

// True at once when that many requests are already recorded; the count runs from the server's
// start, not from this call.
bool Server::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->requests.size() >= count; });
}

std::size_t Server::aborted_responses() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->aborted;
}

bool Server::wait_for_aborted(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->aborted >= count; });
}

std::size_t Server::completed_responses() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->completed;
}

std::size_t Server::connection_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

}  // namespace test_http
