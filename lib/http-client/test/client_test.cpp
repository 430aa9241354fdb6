/*
 * Covers the basic contract of the client against a local test server: what goes out on the wire
 * and what comes back. Requests are sent through send or stream, run to completion by block_on,
 * and then checked from both sides, by the returned response or error and by the requests the
 * server recorded. HTTP error statuses count as successful responses that can be turned into an
 * error, while connection failures, unusable requests and timeouts make the call itself fail. The
 * charset test needs no server, since it decodes responses built by hand.
 */
#include "http_client/client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "support/run.hpp"
#include "test_http/server.hpp"

namespace http_client {
namespace {

using ::testing::ElementsAre;
using testing::make_client;

TEST(ClientTest, GetSendsHeadersAndReadsTheAnswer) {
  test_http::Server server;
  server.route("/hello",
               test_http::Reply::text(200, "hi there").header("X-Multi", "one").header("x-multi", "two"));
  ClientOptions options;
  options.user_agent = "Agent/1.0 (test)";
  options.default_headers.append("X-Default", "d");
  // The request below sets the same name, and its value has to replace this default.
  options.default_headers.append("X-Overridden", "from-client");
  auto client = make_client(options);

  Request request = Request::get(server.url("/hello?q=1"));
  request.headers.append("X-Overridden", "from-request");
  // A header with an empty value must still be sent. The recorded header is an optional, so the
  // check for "" below would fail if the header were missing.
  request.headers.append("X-Empty", "");
  auto response = runtime::block_on(client.send(request));

  ASSERT_TRUE(response.has_value()) << response.error().debug();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hi there");
  EXPECT_EQ(response->url, server.url("/hello?q=1"));
  EXPECT_EQ(response->headers.get("CONTENT-TYPE"), "text/plain; charset=utf-8");
  // The two spellings X-Multi and x-multi count as one name, and the values keep the order in
  // which they were sent.
  EXPECT_THAT(response->headers.get_all("x-multi"), ElementsAre("one", "two"));
  EXPECT_EQ(response->content_length(), 8u);
  EXPECT_FALSE(response->status_error().has_value());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& seen = requests[0];
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/hello?q=1");
  EXPECT_EQ(seen.header("user-agent"), "Agent/1.0 (test)");
  EXPECT_EQ(seen.header("x-default"), "d");
  EXPECT_EQ(seen.header("x-overridden"), "from-request");
  EXPECT_EQ(seen.header("x-empty"), "");
  EXPECT_EQ(seen.header("accept"), "*/*");
}

TEST(ClientTest, PostSendsTheBodyWithoutAnInventedContentType) {
  test_http::Server server;
  server.route("/echo", [](const test_http::RecordedRequest& r) {
    return test_http::Reply::text(201, r.method + ":" + r.body);
  });
  auto client = make_client();

  Request json = Request::post(server.url("/echo"), R"({"a":1})");
  json.headers.append("Content-Type", "application/json");
  auto first = runtime::block_on(client.send(json));
  auto empty = runtime::block_on(client.send(Request::post(server.url("/echo"), "")));
  Request put = Request::post(server.url("/echo"), "data");
  put.method = "PUT";
  auto third = runtime::block_on(client.send(put));

  // The results are dereferenced below, so a failed request has to stop the test here.
  ASSERT_TRUE(first && empty && third);
  EXPECT_EQ(first->status, 201);
  EXPECT_EQ(first->body, R"(POST:{"a":1})");
  EXPECT_EQ(empty->body, "POST:");
  EXPECT_EQ(third->body, "PUT:data");
  const auto requests = server.requests();
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // An empty POST still announces its length, so the server need not guess whether a body follows.
  EXPECT_EQ(requests[1].header("content-length"), "0");
  EXPECT_FALSE(requests[1].header("content-type").has_value());
  // curl can add an Expect header of its own to uploads and then wait for the server's go-ahead
  // before sending the body. Index 2 is the PUT, as the requests were sent one after another.
  EXPECT_FALSE(requests[2].header("expect").has_value());
}

TEST(ClientTest, StatusesPassThroughWithTheirStatusError) {
  struct Case {
    int status;
    bool error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {200, false, ""},
      {204, false, ""},
      {404, true, "HTTP status client error (404 Not Found) for url ({})"},
      {503, true, "HTTP status server error (503 Service Unavailable) for url ({})"},
  };
  test_http::Server server;
  auto client = make_client();
  for (const auto& c : cases) {
    const std::string path = "/s" + std::to_string(c.status);
    // A 204 answer must not carry a body.
    server.route(path, test_http::Reply::text(c.status, c.status == 204 ? "" : "body"));
    auto response = runtime::block_on(client.send(Request::get(server.url(path))));
    ASSERT_TRUE(response.has_value()) << c.status;
    EXPECT_EQ(response->status, c.status);
    auto error = response->status_error();
    // Asserted rather than expected, because the block below reads the error whenever there is
    // one.
    ASSERT_EQ(error.has_value(), c.error) << c.status;
    if (error) {
      EXPECT_TRUE(error->is_status());
      EXPECT_EQ(error->status(), c.status);
      // The {} in the expected text is filled with the URL. The format string is known only at run
      // time, so fmt needs it wrapped in fmt::runtime.
      EXPECT_EQ(error->to_string(), fmt::format(fmt::runtime(c.text), server.url(path)));
    }
  }
}

TEST(ClientTest, ConnectionRefusedIsAConnectError) {
  std::uint16_t port = 0;
  {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port, which is read back before the acceptor closes.
    // Connecting to it afterwards is refused at once instead of running into a timeout.
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
  }  // closed again: nothing listens there
  auto client = make_client();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto response = runtime::block_on(client.send(Request::get(url)));
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().is_connect()) << response.error().debug();
  EXPECT_EQ(response.error().to_string(), "error connecting to the server for url (" + url + ")");
  EXPECT_THAT(response.error().debug(), ::testing::StartsWith("Error { kind: Connect, url: \""));
}

TEST(ClientTest, UnusableRequestsFailWithoutSending) {
  test_http::Server server;
  auto client = make_client();
  auto ftp = runtime::block_on(client.send(Request::get("ftp://127.0.0.1/x")));
  auto garbage = runtime::block_on(client.send(Request::get("not a url")));
  Request injected = Request::get(server.url("/"));
  // Sent as it stands, the line break would end this header and start a second one, so the value
  // has to be refused.
  injected.headers.append("X-Bad", "a\r\nX-Injected: 1");
  auto bad_header = runtime::block_on(client.send(injected));

  ASSERT_FALSE(ftp || garbage || bad_header);
  EXPECT_EQ(ftp.error().kind(), Error::Kind::InvalidUrl);
  EXPECT_EQ(garbage.error().kind(), Error::Kind::InvalidUrl);
  EXPECT_EQ(bad_header.error().kind(), Error::Kind::Other);
  // Covers the request with the bad header, whose URL does point at this server: it has to be
  // turned down before anything is sent.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ClientTest, OverallTimeoutCoversAnAnswerThatIsLate) {
  test_http::Server server;
  server.route("/late", test_http::Reply::text(200, "late").delay_head(std::chrono::seconds(10)));
  server.route("/slow-body", test_http::Reply::bytes(testing::pattern(100'000)).throttle(20'000));
  auto client = make_client({.timeout = std::chrono::milliseconds(300)});

  // The head is held back for 10 seconds against a limit of 300 ms, so the time runs out before
  // there is any response.
  auto late = runtime::block_on(client.send(Request::get(server.url("/late"))));
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().is_timeout()) << late.error().debug();

  // The limit bounds the body too, also when it is streamed.
  auto stream = runtime::block_on(client.stream(Request::get(server.url("/slow-body"))));
  // The head arrives in time, so opening the stream succeeds and the timeout surfaces later, from
  // reading the body.
  ASSERT_TRUE(stream.has_value()) << stream.error().debug();
  auto body = runtime::block_on(testing::read_all(*stream));
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().is_timeout()) << body.error().debug();
}

TEST(ClientTest, TextDecodesByTheCharsetOfTheContentType) {
  struct Case {
    std::string content_type;
    std::string body;
    std::string text;
  };
  // In ISO-8859-1 the byte e9 is the character U+00E9, which UTF-8 writes as c3 a9. The byte ff
  // occurs nowhere in valid UTF-8 and becomes the replacement character U+FFFD, written ef bf bd.
  const std::vector<Case> cases = {
      {"", "ok\xff", "ok\xef\xbf\xbd"},  // UTF-8, bad byte replaced
      {"text/plain; charset=ISO-8859-1", "caf\xe9", "caf\xc3\xa9"},
      {"text/plain; charset=\"utf-8\"", "h\xc3\xa9", "h\xc3\xa9"},
      {"text/plain; charset=no-such-charset", "abc", "abc"},  // unknown: UTF-8
  };
  for (const auto& c : cases) {
    Response response;
    // The empty case leaves the header out altogether, which tests the default charset and not an
    // empty header value.
    if (!c.content_type.empty()) response.headers.append("Content-Type", c.content_type);
    response.body = c.body;
    EXPECT_EQ(response.text(), c.text) << c.content_type;
  }
}

}  // namespace
}  // namespace http_client
