#pragma once

// The HTTP/1.1 session of one connection, the same for plain and TLS streams: read a request,
// run the handler, write the answer, until the peer or the server ends it.

#include <exception>
#include <memory>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "connection.hpp"
#include "http_server/response.hpp"
#include "http_server/server.hpp"
#include "log/log.hpp"
#include "websocket_impl.hpp"

namespace http_server {

namespace http = boost::beast::http;

struct SessionShared {
  std::shared_ptr<const Handler> handler;
  ServerOptions options;
  std::shared_ptr<HandleState> state;
};

inline constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

Request to_request(http::request<http::string_body>& msg, BodyState body_state, const Peer& peer);

template <class Stream>
boost::asio::awaitable<bool> write_plain(Stream& stream, http::response<http::string_body>& out,
                                         const ServerOptions& options) {
  boost::beast::get_lowest_layer(stream).expires_after(options.write_timeout);
  auto [ec, n] = co_await http::async_write(stream, out, kTuple);
  co_return !ec;
}

inline void copy_fields(http::fields& out, const Headers& headers) {
  for (const auto& [name, value] : headers.fields()) out.insert(name, value);
}

// The most body bytes gathered into one write of a streamed answer.
inline constexpr std::size_t kLargestBodyWrite = 256 * 1024;

// What one gathering of a streamed body's pieces brought.
struct GatheredPieces {
  std::size_t size = 0;
  bool failed = false;  // the source failed after the `size` bytes
};

// Reads pieces of at most `piece` bytes into `buffer` for as long as the source has more
// ready at once; the first read may wait. 0 bytes without failure: the source has ended.
inline boost::asio::awaitable<GatheredPieces> gather_pieces(BodySource& source, std::span<char> buffer,
                                                            std::size_t piece) {
  GatheredPieces gathered;
  do {
    const std::size_t room = std::min(piece, buffer.size() - gathered.size);
    auto got = co_await source.read(buffer.subspan(gathered.size, room));
    if (!got) {
      gathered.failed = true;
      co_return gathered;
    }
    if (*got == 0) co_return gathered;
    gathered.size += std::min(*got, room);
  } while (gathered.size < buffer.size() && source.ready() > 0);
  co_return gathered;
}

// The answer with a body read from its source; false when the connection must end.
template <class Stream>
boost::asio::awaitable<bool> write_streamed(Stream& stream, Response& res, unsigned version, bool keep_alive,
                                            const ServerOptions& options) {
  http::response<http::buffer_body> out{static_cast<http::status>(res.status), version};
  copy_fields(out, res.headers);
  out.keep_alive(keep_alive);
  if (res.stream_length) {
    // A handler that names the length itself keeps its place among the fields.
    if (!res.headers.contains("content-length")) out.content_length(*res.stream_length);
  } else {
    out.chunked(true);
  }
  out.body().data = nullptr;
  out.body().more = true;
  http::response_serializer<http::buffer_body> serializer{out};
  auto& tcp = boost::beast::get_lowest_layer(stream);
  tcp.expires_after(options.write_timeout);
  if (auto [ec, n] = co_await http::async_write_header(stream, serializer, kTuple); ec) co_return false;
  const std::size_t piece = std::max<std::size_t>(res.chunk_size, 1);
  std::size_t capacity = std::max(piece, kLargestBodyWrite);
  if (res.stream_length)
    capacity = std::max<std::size_t>(std::min<std::uint64_t>(capacity, *res.stream_length), 1);
  const auto storage = std::make_unique_for_overwrite<char[]>(capacity);
  const std::span<char> buffer(storage.get(), capacity);
  std::uint64_t sent = 0;
  bool failed = false;
  while (true) {
    // A failed source still gets the bytes it gave before; the connection closes after them.
    GatheredPieces gathered;
    if (!failed) gathered = co_await gather_pieces(*res.stream, buffer, piece);
    failed = failed || gathered.failed;
    sent += gathered.size;
    if (gathered.size == 0) {
      // A short body: the client must not take it as complete. A source that ends before the
      // announced length: closing is the only way to tell.
      if (failed || (res.stream_length && sent < *res.stream_length)) co_return false;
      out.body().data = nullptr;
      out.body().more = false;
    } else {
      out.body().data = buffer.data();
      out.body().size = gathered.size;
      out.body().more = true;
    }
    tcp.expires_after(options.write_timeout);
    auto [ec, n] = co_await http::async_write(stream, serializer, kTuple);
    if (ec == http::error::need_buffer) continue;
    if (ec) co_return false;
    if (serializer.is_done()) co_return true;
  }
}

// The head of the answer a GET would get, without its body (a streamed body is never read).
template <class Stream>
boost::asio::awaitable<bool> write_head_only(Stream& stream, Response& res, unsigned version, bool keep_alive,
                                             const ServerOptions& options) {
  http::response<http::empty_body> out{static_cast<http::status>(res.status), version};
  copy_fields(out, res.headers);
  out.keep_alive(keep_alive);
  if (!res.headers.contains("content-length")) {
    if (!res.stream) {
      out.content_length(res.body.size());
    } else if (res.stream_length) {
      out.content_length(*res.stream_length);
    } else {
      out.chunked(true);
    }
  }
  http::response_serializer<http::empty_body> serializer{out};
  boost::beast::get_lowest_layer(stream).expires_after(options.write_timeout);
  auto [ec, n] = co_await http::async_write_header(stream, serializer, kTuple);
  co_return !ec;
}

template <class Stream>
boost::asio::awaitable<bool> write_response(Stream& stream, Response& res, unsigned version, bool keep_alive,
                                            const ServerOptions& options, bool head_only = false) {
  if (head_only) co_return co_await write_head_only(stream, res, version, keep_alive, options);
  if (res.stream) co_return co_await write_streamed(stream, res, version, keep_alive, options);
  http::response<http::string_body> out{static_cast<http::status>(res.status), version};
  copy_fields(out, res.headers);
  out.body() = std::move(res.body);
  out.keep_alive(keep_alive);
  out.prepare_payload();
  co_return co_await write_plain(stream, out, options);
}

template <class Stream>
boost::asio::awaitable<void> answer_and_close(Stream& stream, int status, const ServerOptions& options) {
  Response res = Response::empty(status);
  co_await write_response(stream, res, 11, false, options);
}

template <class Stream>
boost::asio::awaitable<void> run_websocket(std::shared_ptr<Connection<Stream>> conn,
                                           http::request<http::string_body> msg, Response res) {
  auto socket = std::make_unique<WebSocketImpl<Stream>>(conn);
  auto& ws = socket->ws;
  boost::beast::get_lowest_layer(conn->stream).expires_never();
  // A page is pinged once, by the event channel, and never after: no keep-alive pings and no idle
  // limit (a page that closes is seen at once on loopback). Only the handshakes are timed.
  auto timeouts = boost::beast::websocket::stream_base::timeout::suggested(boost::beast::role_type::server);
  timeouts.idle_timeout = boost::beast::websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  Headers extra = res.headers;
  ws.set_option(boost::beast::websocket::stream_base::decorator(
      [extra](boost::beast::websocket::response_type& out) { copy_fields(out, extra); }));
  auto [ec] = co_await ws.async_accept(msg, kTuple);
  if (ec) co_return;
  co_await res.websocket(std::move(socket));
}

// The request loop; returns when the connection should be closed.
template <class Stream>
boost::asio::awaitable<void> run_http(std::shared_ptr<Connection<Stream>> conn, const SessionShared& shared) {
  auto& stream = conn->stream;
  auto& tcp = boost::beast::get_lowest_layer(stream);
  const ServerOptions& options = shared.options;
  boost::beast::flat_buffer buffer;
  while (true) {
    conn->idle.store(true);
    if (shared.state->stopping.load()) co_return;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    parser.body_limit(boost::none);  // judged below, so a long body still gets its answer
    tcp.expires_after(options.header_timeout);
    auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, kTuple);
    conn->idle.store(false);
    if (ec == http::error::header_limit) co_return co_await answer_and_close(stream, 431, options);
    if (ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      co_return co_await answer_and_close(stream, 400, options);
    }
    if (ec) co_return;

    BodyState body_state = BodyState::Complete;
    bool close_after = false;
    const auto length = parser.content_length();
    if (length && *length > options.body_limit) {
      body_state = BodyState::TooLarge;
      close_after = true;  // the unread body is still on the wire
    } else if (!parser.is_done()) {
      parser.body_limit(options.body_limit);
      tcp.expires_after(options.body_timeout);
      auto [body_ec, m] = co_await http::async_read(stream, buffer, parser, kTuple);
      if (body_ec == http::error::body_limit) {
        body_state = BodyState::TooLarge;
        close_after = true;
      } else if (body_ec) {
        body_state = BodyState::Unreadable;
        close_after = true;
      }
    }
    auto msg = parser.release();
    const bool keep_alive = msg.keep_alive() && !close_after;
    const unsigned version = msg.version();
    const bool head_only = msg.method() == http::verb::head;
    Request req = to_request(msg, body_state, conn->peer);

    Response res;
    try {
      res = co_await (*shared.handler)(std::move(req));
    } catch (const std::exception& e) {
      AGENT_LOG_ERROR("http_server", "handler failed", logging::field("e", std::string_view(e.what())));
      res = Response::empty(500);
    }
    if (res.websocket && body_state == BodyState::Complete) {
      co_return co_await run_websocket(conn, std::move(msg), std::move(res));
    }
    if (!co_await write_response(stream, res, version, keep_alive, options, head_only)) co_return;
    if (!keep_alive) co_return;
  }
}

}  // namespace http_server
