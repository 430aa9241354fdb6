#pragma once

// The writing of an answer whose body is read from its source while it is sent.

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>

#include <boost/asio/write.hpp>

#include "file_send.hpp"
#include "http_server/file_body.hpp"
#include "lent_piece.hpp"
#include "session.hpp"
#include "socket_send.hpp"
#include "tls_body_write.hpp"

namespace http_server {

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

// Writes as much of `bytes` as a plain socket takes at once, without waiting; 0 when it takes
// none now or fails (the asynchronous write then meets the failure), and always for TLS, whose
// records must not be cut short. With `more`, the kernel holds the bytes back for the next write
// to join them (MSG_MORE): that write must follow, without it.
template <class Stream>
std::size_t write_at_once(Stream& stream, std::span<const char> bytes, bool more = false) {
  if constexpr (requires { stream.socket().native_handle(); }) {
    const int flags = MSG_DONTWAIT | MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    for (;;) {
      const ssize_t n = ::send(stream.socket().native_handle(), bytes.data(), bytes.size(), flags);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;
    }
  } else {
    return 0;
  }
}

// Writes the head of `serializer` at once while a plain socket takes it, without a turn of the
// event loop; false when some of it is left (the asynchronous write then sends the rest), and
// always for TLS. With `body_follows`, the head waits in the socket for the body's first bytes,
// which must follow, and goes out with them.
template <class Stream, class Serializer>
bool write_header_at_once(Stream& stream, Serializer& serializer, bool body_follows = false) {
  if constexpr (!requires { stream.socket().native_handle(); }) return false;
  serializer.split(true);
  boost::system::error_code ec;
  while (!serializer.is_header_done()) {
    std::array<char, 4096> bytes;
    std::size_t copied = 0;
    serializer.next(ec, [&](boost::system::error_code&, const auto& buffers) {
      copied = boost::asio::buffer_copy(boost::asio::buffer(bytes), buffers);
    });
    if (ec || copied == 0) return false;
    const std::size_t n = write_at_once(stream, std::span<const char>(bytes.data(), copied), body_follows);
    if (n == 0) return false;
    serializer.consume(n);
  }
  return true;
}

// The head of `serializer` as bytes, taken out of it.
template <class Serializer>
std::string serialized_head(Serializer& serializer) {
  serializer.split(true);
  std::string head;
  boost::system::error_code ec;
  while (!ec && !serializer.is_header_done()) {
    std::size_t copied = 0;
    serializer.next(ec, [&](boost::system::error_code&, const auto& buffers) {
      const std::size_t at = head.size();
      head.resize(at + boost::asio::buffer_size(buffers));
      copied = boost::asio::buffer_copy(boost::asio::buffer(head.data() + at, head.size() - at), buffers);
    });
    if (copied == 0) break;
    serializer.consume(copied);
  }
  return head;
}

// The `length` bytes of a body whose source lends its buffer, after its head, on a plain socket
// (TLS has write_tls_lent_body): written from that buffer as the source fills it, at once while
// the socket takes them. False when the source fails or ends early.
template <class Stream>
boost::asio::awaitable<bool> write_lent_body(Stream& stream, BodySource& source, std::uint64_t length,
                                             const ServerOptions& options) {
  auto& tcp = boost::beast::get_lowest_layer(stream);
  std::uint64_t sent = 0;
  std::size_t since_yield = 0;
  while (sent < length) {
    // A source that ends before the announced length: closing is the only way to tell.
    const auto piece = co_await next_lent_piece(source, length - sent);
    if (!piece) co_return false;
    const std::span<const char> lent = *piece;
    const std::size_t now = since_yield < kWrittenBeforeYield ? write_at_once(stream, lent) : 0;
    since_yield += now;
    if (now < lent.size()) {
      const auto rest = lent.subspan(now);
      tcp.expires_after(options.write_timeout);
      auto [ec, n] =
          co_await boost::asio::async_write(stream, boost::asio::buffer(rest.data(), rest.size()), kTuple);
      if (ec) co_return false;
      since_yield = 0;
    }
    source.drop(lent.size());
    sent += lent.size();
  }
  co_return true;
}

// The shortest body sent from its file whose head waits to go out with its first bytes.
inline constexpr std::uint64_t kHeadAlongFrom = 64 * 1024;

// How a body sent from its file ended.
enum class FileBody { Done, Failed, Unsupported };

// The `length` bytes of a body whose source names its file, after its head, sent from the file
// by the kernel while the socket takes them, a turn at a time: only for a plain socket, never for
// TLS, whose records are made in user space. Failed when the file ends early, the send fails or
// the socket takes nothing for the write timeout; Unsupported, with nothing sent, when the file
// or the socket cannot be sent from this way.
template <class Stream>
boost::asio::awaitable<FileBody> write_file_body(Stream& stream, FileNamingBody& source, std::uint64_t length,
                                                 const ServerOptions& options) {
  if constexpr (requires { stream.socket().native_handle(); }) {
    auto& socket = stream.socket();
    // Set once for the connection: its later answers need no system call for it.
    if (!socket.native_non_blocking()) {
      boost::system::error_code ec;
      socket.native_non_blocking(true, ec);
      if (ec) co_return FileBody::Unsupported;
    }
    std::uint64_t sent = 0;
    std::uint64_t checked = 0;  // how far the body is known to be in the page cache
    std::size_t since_yield = 0;
    while (sent < length) {
      auto at = source.file_bytes();
      if (!at) co_return sent == 0 ? FileBody::Unsupported : FileBody::Failed;
      if (sent == checked) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - sent, kFilePiece));
        if (!in_page_cache(*at, piece)) co_await load_into_page_cache(*at, piece);
        checked = sent + piece;
      }
      const std::uint64_t turn_size = sent < kFilePiece ? kFileTurn : kFilePiece;
      const auto turn = static_cast<std::size_t>(std::min<std::uint64_t>(checked - sent, turn_size));
      const FileSent done = send_from_file(socket.native_handle(), *at, turn);
      switch (done.kind) {
        case FileSent::Sent:
          source.drop(done.n);
          sent += done.n;
          since_yield += done.n;
          if (sent >= length) break;
          // Over its first piece an answer takes turns with its loop's other work; past it, it
          // yields after a run of sends as the other bodies do.
          if (sent <= kFilePiece) {
            co_await let_others_run();
          } else {
            co_await yield_after_a_run(since_yield);
          }
          break;
        case FileSent::SocketFull:
          if (!co_await writable_within(socket, options.write_timeout)) co_return FileBody::Failed;
          since_yield = 0;
          break;
        case FileSent::Unsupported:
          if (sent == 0) co_return FileBody::Unsupported;
          co_return FileBody::Failed;
        case FileSent::FileEnded:
        case FileSent::Failed: co_return FileBody::Failed;
      }
    }
    co_return FileBody::Done;
  } else {
    co_return FileBody::Unsupported;
  }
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
  // The TLS stream (its handle is its SSL) writes one record a socket write: a lent body goes
  // past it, many records a write, the head with the first of them.
  if constexpr (requires { stream.native_handle(); }) {
    if (res.stream_length && res.stream->lends()) {
      co_return co_await write_tls_lent_body(stream.native_handle(), tcp.socket(),
                                             serialized_head(serializer), *res.stream, *res.stream_length,
                                             options);
    }
  }
  auto* from_file = dynamic_cast<FileNamingBody*>(res.stream.get());
  const bool file_body = res.stream_length && from_file && from_file->file_bytes();
  // A long body sent from its file takes the head along in its first packet: a head of its own
  // would be one packet more to send, receive and acknowledge for each answer, which over many
  // connections asking ranges is a good share of the server's time. A short one's head goes at
  // once (held, a one-byte range's head was measured to reach the client later). Whatever road
  // the body then takes, its first write goes without MSG_MORE and sends the head with it (and a
  // failure closes the connection, which sends what is held).
  if (!write_header_at_once(stream, serializer, file_body && *res.stream_length >= kHeadAlongFrom)) {
    tcp.expires_after(options.write_timeout);
    if (auto [ec, n] = co_await http::async_write_header(stream, serializer, kTuple); ec) co_return false;
  }
  if (file_body) {
    const FileBody sent = co_await write_file_body(stream, *from_file, *res.stream_length, options);
    if (sent != FileBody::Unsupported) co_return sent == FileBody::Done;
  }
  if (res.stream_length && res.stream->lends())
    co_return co_await write_lent_body(stream, *res.stream, *res.stream_length, options);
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

}  // namespace http_server
