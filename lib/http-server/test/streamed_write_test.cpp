// The head of a streamed answer written at once, against a real loopback connection whose
// sending side is full; an answer sent from its file, packet by packet and turn by turn.

#include "streamed_write.hpp"

#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "http_server/range.hpp"

namespace http_server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A connected pair on 127.0.0.1: the server's end as the sessions hold it, and a client.
struct Connection {
  asio::io_context io;
  PlainStream server{io};
  tcp::socket client{io};
  // With `receive_buffer`, the client's receive buffer is set to it before it connects.
  explicit Connection(int receive_buffer = 0) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    client.open(tcp::v4());
    if (receive_buffer > 0) client.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    client.connect(acceptor.local_endpoint());
    server.socket() = acceptor.accept();
  }
  // Writes junk until the server's end takes no more; how much it took. Loopback moves what was
  // sent on to the client's side a while after the send (later on a busy machine), which frees
  // room again: full is when a pause frees none.
  std::size_t fill() {
    const std::string junk(64 * 1024, 'j');
    std::size_t filled = 0;
    for (std::size_t before = SIZE_MAX; filled != before;) {
      before = filled;
      for (;;) {
        const ssize_t n = ::send(server.socket().native_handle(), junk.data(), junk.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return filled;
  }
  std::string read_client(std::size_t n) {
    std::string got(n, '\0');
    asio::read(client, asio::buffer(got));
    return got;
  }
};

TEST(StreamedWrite, AHeadWrittenAtOnceLeavesWhatAFullSocketRefusesToTheWriteAfterIt) {
  Connection c;
  http::response<http::buffer_body> out{http::status::ok, 11};
  // A head larger than a socket's first free room, so that it may be cut anywhere.
  out.set("x-padding", std::string(20000, 'p'));
  out.content_length(5);
  out.body().data = nullptr;
  out.body().more = true;
  http::response_serializer<http::buffer_body> serializer{out};
  const std::size_t filled = c.fill();
  ASSERT_GT(filled, 0u);

  EXPECT_FALSE(write_header_at_once(c.server, serializer));
  EXPECT_FALSE(serializer.is_header_done());
  std::string received;
  std::thread reader([&] { received = c.read_client(filled); });
  http::write_header(c.server.socket(), serializer);
  reader.join();
  EXPECT_EQ(received, std::string(filled, 'j'));
  std::string head;
  asio::read_until(c.client, asio::dynamic_buffer(head), "\r\n\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head.substr(0, 40);
  EXPECT_TRUE(head.ends_with("\r\n\r\n"));
  EXPECT_EQ(head.find("x-padding"), head.rfind("x-padding")) << "the head went out more than once";

  // A socket with room takes a head whole at once.
  http::response<http::buffer_body> next{http::status::partial_content, 11};
  next.content_length(1);
  next.body().data = nullptr;
  next.body().more = true;
  http::response_serializer<http::buffer_body> next_serializer{next};
  EXPECT_TRUE(write_header_at_once(c.server, next_serializer));
  EXPECT_TRUE(next_serializer.is_header_done());
}

// The kernel's tcp_info goes on past the fields glibc's copy of it names, in this order.
struct KernelTcpInfo {
  tcp_info known;
  std::uint64_t pacing_rate, max_pacing_rate, bytes_acked, bytes_received;
  std::uint32_t segs_out, segs_in, notsent_bytes, min_rtt, data_segs_in, data_segs_out;
};

// The packets with data the socket has sent since it was opened.
std::uint32_t data_packets_sent(int socket) {
  KernelTcpInfo info{};
  socklen_t size = sizeof info;
  EXPECT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
  EXPECT_EQ(size, sizeof info) << "the kernel does not count data packets";
  return info.data_segs_out;
}

// The letters of the alphabet over and over, `size` of them.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// A file of `size` bytes of pattern(), open for reading, and already unlinked.
std::shared_ptr<const base::UniqueFd> pattern_file(std::size_t size) {
  char name[] = "/tmp/streamed-write-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::unlink(name);
  const std::string bytes = pattern(size);
  EXPECT_EQ(::write(fd, bytes.data(), size), static_cast<ssize_t>(size));
  return std::make_shared<const base::UniqueFd>(fd);
}

// The session's answer with a body that names its file, `length` bytes from the start.
Response file_answer(const std::shared_ptr<const base::UniqueFd>& file, std::uint64_t length) {
  ReadSome read =
      [file, at = std::uint64_t{0}](
          std::span<char> buffer) mutable -> boost::asio::awaitable<std::expected<std::size_t, std::string>> {
    const ssize_t got = ::pread(file->get(), buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (got < 0) co_return std::unexpected(std::string("read failed"));
    at += static_cast<std::uint64_t>(got);
    co_return static_cast<std::size_t>(got);
  };
  auto res = Response::streamed(
      206, limited_body(std::move(read), length, 128 * 1024, base::FileBytes{file, 0}), length);
  res.headers.add("content-length", std::to_string(length));
  return res;
}

TEST(StreamedWrite, ALongAnswerSentFromItsFileTakesItsHeadAlongInItsFirstPacket) {
  // A head alone would be a packet of its own: one more to send, receive and acknowledge.
  for (const std::uint64_t length :
       {std::uint64_t{64 * 1024}, std::uint64_t{100'000}, std::uint64_t{300'001}}) {
    SCOPED_TRACE(length);
    // Room for the whole answer: it goes out in as many full packets as it fills.
    Connection c(1 << 20);
    // As the sessions have it: small writes go out at once.
    c.server.socket().set_option(tcp::no_delay(true));
    const auto file = pattern_file(length);
    Response res = file_answer(file, length);
    std::optional<bool> written;
    asio::co_spawn(c.io, write_streamed(c.server, res, 11, true, ServerOptions{}),
                   [&](std::exception_ptr, bool ok) { written = ok; });
    c.io.run();
    ASSERT_EQ(written, std::optional<bool>(true));

    std::string head;
    asio::read_until(c.client, asio::dynamic_buffer(head), "\r\n\r\n");
    const std::size_t head_size = head.find("\r\n\r\n") + 4;
    EXPECT_TRUE(head.starts_with("HTTP/1.1 206 Partial Content\r\n")) << head.substr(0, 40);
    std::string body = head.substr(head_size);
    body += c.read_client(length - body.size());
    EXPECT_EQ(body, pattern(length));
    // As many packets as the body alone takes from the file on a connection of its own.
    Connection alone(1 << 20);
    alone.server.socket().set_option(tcp::no_delay(true));
    off_t at = 0;
    while (at < static_cast<off_t>(length)) {
      ASSERT_GT(::sendfile(alone.server.socket().native_handle(), file->get(), &at, length - at), 0);
    }
    EXPECT_EQ(alone.read_client(length), pattern(length));
    EXPECT_EQ(data_packets_sent(c.server.socket().native_handle()),
              data_packets_sent(alone.server.socket().native_handle()));
  }
}

TEST(StreamedWrite, ARangeAnswerFromItsFileLetsItsLoopServeItsOtherWorkEveryQuarterMiB) {
  // The client takes the bytes as fast as they come, so that the socket would take much of the
  // answer in one go: the loop's other connections must still be served between its turns.
  constexpr std::uint64_t kLength = 2 * 1024 * 1024;
  constexpr std::uint64_t kTurn = 256 * 1024;
  Connection c(1 << 20);
  const auto file = pattern_file(kLength);
  Response res = file_answer(file, kLength);
  const auto* from_file = dynamic_cast<const FileNamingBody*>(res.stream.get());
  ASSERT_NE(from_file, nullptr);
  std::optional<bool> written;
  asio::co_spawn(c.io, write_streamed(c.server, res, 11, true, ServerOptions{}),
                 [&](std::exception_ptr, bool ok) { written = ok; });
  // Other work on the same loop: each of its turns notes how far the answer went since the last.
  std::uint64_t longest_run = 0;
  asio::co_spawn(
      c.io,
      [&]() -> asio::awaitable<void> {
        std::uint64_t before = 0;
        while (!written) {
          const auto at = from_file->file_bytes();
          const std::uint64_t now = at ? at->offset : kLength;
          longest_run = std::max(longest_run, now - before);
          before = now;
          co_await asio::post(c.io, asio::use_awaitable);
        }
      },
      asio::detached);
  std::string body;
  std::thread reader([&] {
    std::string head;
    asio::read_until(c.client, asio::dynamic_buffer(head), "\r\n\r\n");
    body = head.substr(head.find("\r\n\r\n") + 4);
    body += c.read_client(kLength - body.size());
  });
  c.io.run();
  reader.join();
  ASSERT_EQ(written, std::optional<bool>(true));
  EXPECT_EQ(body, pattern(kLength));
  EXPECT_LE(longest_run, kTurn);
}

}  // namespace
}  // namespace http_server
