/*
 * Checks how the client bounds the size of a response body that it collects in memory. A test
 * server supplies bodies of known length, endless or exactly sized, and send gets the limit as its
 * second argument or falls back on a default. A body over the limit has to come back as a
 * BodyTooLarge error, and for the endless one the server must also see the connection dropped.
 */
#include <gtest/gtest.h>

#include "http_client/client.hpp"
#include "runtime/runtime.hpp"
#include "support/run.hpp"
#include "test_http/server.hpp"

namespace http_client {
namespace {

using namespace std::chrono_literals;
using testing::make_client;
using testing::pattern;

TEST(BodyLimitTest, AnEndlessAnswerEndsAtTheLimitAndTheConnectionIsDropped) {
  test_http::Server server;
  server.route("/endless", test_http::Reply::bytes(pattern(64 * 1024)).ignore_ranges().repeat_without_end());
  auto client = make_client();

  // The route repeats a 64 KiB block, so sixteen rounds fill the 1 MiB limit exactly and the next
  // byte goes over it.
  auto limited = runtime::block_on(client.send(Request::get(server.url("/endless")), 1024 * 1024));
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().kind(), Error::Kind::BodyTooLarge) << limited.error().debug();
  EXPECT_EQ(limited.error().to_string(), "response body too large for url (" + server.url("/endless") + ")");
  EXPECT_TRUE(server.wait_for_aborted(1, 10s)) << "the server is still sending";

  // Without a limit of its own, send stops at the default one.
  auto by_default = runtime::block_on(client.send(Request::get(server.url("/endless"))));
  ASSERT_FALSE(by_default.has_value());
  EXPECT_EQ(by_default.error().kind(), Error::Kind::BodyTooLarge);
  // The server's count of aborted answers runs on from the first request, hence 2 here.
  EXPECT_TRUE(server.wait_for_aborted(2, 10s));
}

TEST(BodyLimitTest, ABodyOfExactlyTheLimitIsWholeAndOneByteMoreIsRefused) {
  const std::string body = pattern(100'000);
  test_http::Server server;
  server.route("/sized", test_http::Reply::bytes(body));  // announced by Content-Length
  server.route("/redirect", test_http::Reply::redirect(302, "/sized"));
  auto client = make_client();

  struct Case {
    std::string path;
    std::size_t limit;
    bool whole;
  };
  // With a body of 100000 bytes, a limit of 100000 lets it through whole and 99999 refuses it.
  const Case cases[] = {
      {"/sized", body.size(), true},
      {"/sized", body.size() - 1, false},
      {"/redirect", body.size(), true},  // the redirect's own body does not count
      {"/redirect", body.size() - 1, false},
  };
  for (const auto& c : cases) {
    auto response = runtime::block_on(client.send(Request::get(server.url(c.path)), c.limit));
    if (c.whole) {
      ASSERT_TRUE(response.has_value()) << c.path << " " << c.limit << " " << response.error().debug();
      EXPECT_EQ(response->body, body) << c.path;
    } else {
      ASSERT_FALSE(response.has_value()) << c.path << " " << c.limit;
      EXPECT_EQ(response.error().kind(), Error::Kind::BodyTooLarge) << c.path;
    }
  }

  // A HEAD answer announces a length but brings no body.
  Request head = Request::get(server.url("/sized"));
  head.method = "HEAD";
  // The limit of 10 is far below the announced 100000, so success shows that the announced length
  // of a HEAD answer is not held against it.
  auto head_response = runtime::block_on(client.send(head, 10));
  ASSERT_TRUE(head_response.has_value()) << head_response.error().debug();
  EXPECT_EQ(head_response->content_length(), body.size());
}

}  // namespace
}  // namespace http_client
