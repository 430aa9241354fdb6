#pragma once

// The HTTP/1.1 session of one connection, the same for plain and TLS streams: read a request,
// run the handler, write the answer, until the peer or the server ends it.
//
// Each stream type's session is compiled in units of its own, each with one part of it: the
// request loop (plain_session.cpp, tls_session.cpp), the writing of an answer
// (answer_write.hpp), of a streamed answer (streamed_write.hpp) and the start of the WebSocket
// session (websocket_session.hpp; the WebSocket itself is compiled once for both stream types,
// over ws_stream.hpp). Here, those parts are only declared; their units instantiate them
// explicitly, so that no unit compiles Beast's machinery for all of them at once.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "connection.hpp"
#include "http_server/framing.hpp"
#include "http_server/request.hpp"
#include "http_server/response.hpp"
#include "http_server/server.hpp"
#include "log/log.hpp"
#include "runtime/event_loop.hpp"
#include "session_shared.hpp"

namespace http_server {

namespace http = boost::beast::http;

Request to_request(http::request<http::string_body>& msg, BodyState body_state, const Peer& peer);

// The remote end of a socket; empty when it is already gone.
Peer peer_of(const boost::asio::ip::tcp::socket& socket);

// Keeps the connection counted by its handle for as long as it lives.
class Registration {
 public:
  Registration(std::shared_ptr<HandleState> state, const std::shared_ptr<ConnectionControl>& c)
      : state_(std::move(state)), id_(state_->add(c)) {}
  ~Registration() { state_->remove(id_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  std::shared_ptr<HandleState> state_;
  std::uint64_t id_;
};

inline void copy_fields(http::fields& out, const Headers& headers) {
  for (const auto& [name, value] : headers.fields()) out.insert(name, value);
}

// Writes a handler's answer; false when the connection must end (answer_write.hpp, one unit
// for each stream type).
template <class Stream>
boost::asio::awaitable<bool> write_response(Stream& stream, Response& res, unsigned version, bool keep_alive,
                                            const ServerOptions& options, bool head_only = false);

// Writes an answer whose body is read from its source (streamed_write.hpp, one unit for each
// stream type).
template <class Stream>
boost::asio::awaitable<bool> write_streamed(Stream& stream, Response& res, unsigned version, bool keep_alive,
                                            const ServerOptions& options);

template <class Stream>
boost::asio::awaitable<void> answer_and_close(Stream& stream, int status, const ServerOptions& options) {
  Response res = Response::empty(status);
  co_await write_response(stream, res, 11, false, options);
}

// The status a request's framing must be refused with (and the connection closed), 0 when
// its body can be read: a Transfer-Encoding other than a final chunked leaves the body's end
// unknown, and an HTTP/1.0 request may carry none at all (RFC 9112 section 6.1).
inline int refused_framing(const http::request_parser<http::string_body>& parser) {
  std::vector<std::string_view> values;
  for (auto [it, end] = parser.get().equal_range(http::field::transfer_encoding); it != end; ++it)
    values.emplace_back(it->value().data(), it->value().size());
  if (values.empty()) return 0;
  if (parser.get().version() < 11) return 400;
  switch (transfer_coding(values)) {
    case TransferCoding::None:
    case TransferCoding::Chunked: return 0;
    case TransferCoding::Unframed: return 400;
    case TransferCoding::Unsupported: return 501;
  }
  return 400;
}

// Whether the client waits for an interim 100 before it sends the body (RFC 9110 section 10.1.1).
inline bool expects_continue(const http::request_parser<http::string_body>& parser) {
  if (parser.get().version() < 11) return false;
  const auto expect = parser.get()[http::field::expect];
  return iequals(std::string_view(expect.data(), expect.size()), "100-continue");
}

// Completes the WebSocket handshake the handler's answer asked for and runs its session;
// defined in websocket_session.hpp and instantiated once for each stream type.
template <class Stream>
boost::asio::awaitable<void> run_websocket(std::shared_ptr<Connection<Stream>> conn,
                                           http::request<http::string_body> msg, Response res);

// Keeps a connection's event loop awake for its next request after an answer its handler
// marked as one the client follows at once, while the client asks again within that time: a
// client that paused (a player with enough buffered) costs one period of polling, not one after
// each of its answers.
class AwakeAfterAnswer {
 public:
  explicit AwakeAfterAnswer(std::chrono::microseconds period) : period_(period) {}
  void request_came() {
    if (answered_) quick_ = Clock::now() - *answered_ <= period_;
  }
  void answered(bool awake_for_next) {
    if (period_.count() <= 0) return;
    if (awake_for_next && quick_) runtime::stay_awake(period_);
    answered_ = Clock::now();
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::chrono::microseconds period_;
  std::optional<Clock::time_point> answered_;  // the end of the last answer (none without a period)
  bool quick_ = true;                          // its request came within the period
};

// The request loop; returns when the connection should be closed.
template <class Stream>
boost::asio::awaitable<void> run_http(std::shared_ptr<Connection<Stream>> conn, const SessionShared& shared) {
  auto& stream = conn->stream;
  auto& tcp = boost::beast::get_lowest_layer(stream);
  const ServerOptions& options = shared.options;
  boost::beast::flat_buffer buffer;
  AwakeAfterAnswer awake(options.awake_after_answer);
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
    awake.request_came();
    if (const int refused = refused_framing(parser); refused != 0)
      co_return co_await answer_and_close(stream, refused, options);

    BodyState body_state = BodyState::Complete;
    bool close_after = false;
    const auto length = parser.content_length();
    if (length && *length > options.body_limit) {
      body_state = BodyState::TooLarge;
      close_after = true;  // the unread body is still on the wire
    } else if (!parser.is_done()) {
      if (expects_continue(parser)) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        tcp.expires_after(options.write_timeout);
        auto [write_ec, written] = co_await boost::asio::async_write(
            stream, boost::asio::buffer(kContinue.data(), kContinue.size()), kTuple);
        if (write_ec) co_return;
      }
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
    awake.answered(res.awake_for_next);
  }
}

}  // namespace http_server
