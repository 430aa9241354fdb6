// The head of a streamed answer written at once, against a real loopback connection whose
// sending side is full.

#include "streamed_write.hpp"

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <gtest/gtest.h>

namespace http_server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A connected pair on 127.0.0.1: the server's end as the sessions hold it, and a client.
struct Connection {
  asio::io_context io;
  PlainStream server{io};
  tcp::socket client{io};
  Connection() {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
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

}  // namespace
}  // namespace http_server
