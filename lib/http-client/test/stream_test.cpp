#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "base/try.hpp"
#include "http_client/client.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "support/run.hpp"
#include "test_http/server.hpp"

namespace http_client {
namespace {

using namespace std::chrono_literals;
using testing::make_client;
using testing::pattern;
using testing::read_all;

TEST(StreamTest, DeliversTheBodyAfterTheHead) {
  const std::string data = pattern(300'000);
  test_http::Server server;
  server.route("/media", test_http::Reply::bytes(data).chunks(7'000, 1ms));
  auto client = make_client();

  Request whole = Request::get(server.url("/media"));
  whole.headers.set("Range", "bytes=0-");
  Request part = Request::get(server.url("/media"));
  part.headers.set("Range", "bytes=100-199");
  auto result = runtime::block_on([&]() -> boost::asio::awaitable<std::pair<std::string, std::string>> {
    auto a = co_await client.stream(whole);
    auto b = co_await client.stream(part);
    EXPECT_TRUE(a && b);
    if (!a || !b) co_return std::pair<std::string, std::string>{};
    EXPECT_EQ(a->status(), 206);
    EXPECT_EQ(a->headers().get("content-range"), "bytes 0-299999/300000");
    EXPECT_EQ(b->head().content_length(), 100u);
    auto body_a = co_await read_all(*a);
    auto body_b = co_await read_all(*b);
    // After the end, the stream keeps answering "end".
    auto again = co_await a->next_chunk();
    EXPECT_TRUE(again.has_value() && !again->has_value());
    co_return std::pair{body_a.value_or("failed"), body_b.value_or("failed")};
  }());
  EXPECT_EQ(result.first, data);
  EXPECT_EQ(result.second, data.substr(100, 100));
}

TEST(StreamTest, BodyCutShortIsAnError) {
  test_http::Server server;
  server.route("/cut", test_http::Reply::bytes(pattern(50'000)).cut(10'000));
  auto client = make_client();
  auto outcome = runtime::block_on([&]() -> boost::asio::awaitable<std::expected<std::string, Error>> {
    AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await client.stream(Request::get(server.url("/cut"))));
    co_return co_await read_all(stream);
  }());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind(), Error::Kind::Protocol) << outcome.error().debug();

  auto whole = runtime::block_on(client.send(Request::get(server.url("/cut"))));
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().kind(), Error::Kind::Protocol);
}

TEST(StreamTest, ReadTimeoutEndsAStalledSourceButNotASlowOne) {
  test_http::Server server;
  server.route("/stall", test_http::Reply::bytes(pattern(100'000)).stall(20'000));
  // Much longer in total than the read timeout, but never silent for long.
  server.route("/trickle", test_http::Reply::bytes(pattern(20'000)).chunks(1'000, 30ms));
  auto client = make_client({.read_timeout = 400ms});

  auto stalled = runtime::block_on([&]() -> boost::asio::awaitable<std::expected<std::string, Error>> {
    AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await client.stream(Request::get(server.url("/stall"))));
    co_return co_await read_all(stream);
  }());
  ASSERT_FALSE(stalled.has_value());
  EXPECT_TRUE(stalled.error().is_timeout()) << stalled.error().debug();
  EXPECT_TRUE(server.wait_for_aborted(1, 5s));

  auto trickle = runtime::block_on(client.send(Request::get(server.url("/trickle"))));
  ASSERT_TRUE(trickle.has_value()) << trickle.error().debug();
  EXPECT_EQ(trickle->body.size(), 20'000u);
}

TEST(StreamTest, LaggingConsumerHoldsTheTransferBack) {
  const std::string data = pattern(24 * 1024 * 1024);
  test_http::Server server;
  server.route("/big", test_http::Reply::bytes(data));
  // A missed socket wake-up would leave the transfer silent for good, so the read timeout
  // catches it however long it is. On a loaded machine the sending side goes quiet for
  // seconds with the client's socket empty and watched (the lagging reader has closed the TCP
  // window; window probes back off and the server's thread waits for a processor). Those
  // pauses must not pass for a lost wake-up.
  auto client = make_client({.read_timeout = 15s, .stream_buffer_limit = 64 * 1024});

  auto outcome = runtime::block_on([&]() -> boost::asio::awaitable<std::expected<std::string, Error>> {
    AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await client.stream(Request::get(server.url("/big"))));
    co_await runtime::sleep(600ms);
    // Unread, the body cannot have left the server: only buffers' worth is in flight.
    EXPECT_EQ(server.completed_responses(), 0u);
    co_return co_await read_all(stream);
  }());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().debug();
  ASSERT_EQ(outcome->size(), data.size());
  EXPECT_TRUE(*outcome == data) << std::mismatch(outcome->begin(), outcome->end(), data.begin()).first -
                                       outcome->begin();
  EXPECT_EQ(server.completed_responses(), 1u);
}

// The download's way of reading: fixed small pieces out of a buffer that curl fills up to the
// limit and then pauses at; a next_chunk in between hands over what read_some left.
TEST(StreamTest, SmallReadsThroughPausesKeepEveryByte) {
  const std::string data = pattern(8 * 1024 * 1024 + 123);
  test_http::Server server;
  server.route("/big", test_http::Reply::bytes(data));
  auto client = make_client({.read_timeout = 15s, .stream_buffer_limit = 64 * 1024});

  auto outcome = runtime::block_on([&]() -> boost::asio::awaitable<std::expected<std::string, Error>> {
    AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await client.stream(Request::get(server.url("/big"))));
    co_await runtime::sleep(200ms);  // the buffer fills and the transfer pauses
    std::string body;
    std::vector<char> piece(16 * 1024 + 1);
    for (int reads = 0;; ++reads) {
      if (reads == 100) {  // what the last read_some left over comes first
        AGENT_CO_ASSIGN_OR_RETURN(auto chunk, co_await stream.next_chunk());
        if (chunk) body += *chunk;
      }
      AGENT_CO_ASSIGN_OR_RETURN(auto n, co_await stream.read_some(piece));
      if (n == 0) break;
      EXPECT_LE(n, piece.size());
      body.append(piece.data(), n);
    }
    auto again = co_await stream.read_some(piece);
    EXPECT_TRUE(again.has_value() && *again == 0);
    co_return body;
  }());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().debug();
  ASSERT_EQ(outcome->size(), data.size());
  EXPECT_TRUE(*outcome == data) << std::mismatch(outcome->begin(), outcome->end(), data.begin()).first -
                                       outcome->begin();
}

}  // namespace
}  // namespace http_client
