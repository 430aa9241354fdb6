#pragma once

// The writing of a handler's answer held whole, or of its head only (a streamed one is written
// by streamed_write.hpp).

#include "session.hpp"

namespace http_server {

template <class Stream>
boost::asio::awaitable<bool> write_plain(Stream& stream, http::response<http::string_body>& out,
                                         const ServerOptions& options) {
  boost::beast::get_lowest_layer(stream).expires_after(options.write_timeout);
  auto [ec, n] = co_await http::async_write(stream, out, kTuple);
  co_return !ec;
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
                                            const ServerOptions& options, bool head_only) {
  if (head_only) co_return co_await write_head_only(stream, res, version, keep_alive, options);
  if (res.stream) co_return co_await write_streamed(stream, res, version, keep_alive, options);
  http::response<http::string_body> out{static_cast<http::status>(res.status), version};
  copy_fields(out, res.headers);
  out.body() = std::move(res.body);
  out.keep_alive(keep_alive);
  out.prepare_payload();
  co_return co_await write_plain(stream, out, options);
}

}  // namespace http_server
