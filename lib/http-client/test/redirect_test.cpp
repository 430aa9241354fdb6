/*
 * Checks how the client follows redirects: how many, with which method and body, with which
 * headers, and to which schemes. Routes on one or two test servers point at each other, and the
 * tests compare the final response with the requests that each server recorded. Two servers on
 * different ports stand for two origins, which shows what is withheld when a redirect leaves the
 * first one. Passing the redirect limit or being sent from https to http is an error, except that
 * a limit of 0 returns the redirect itself.
 */
#include <gtest/gtest.h>

#include "http_client/client.hpp"
#include "runtime/runtime.hpp"
#include "support/run.hpp"
#include "test_http/server.hpp"

namespace http_client {
namespace {

using testing::make_client;

TEST(RedirectTest, FollowsRelativeAndAbsoluteRedirectsUpToTheLimit) {
  test_http::Server server;
  server.route("/a", test_http::Reply::redirect(302, "/b"));
  server.route("/b", test_http::Reply::redirect(301, server.url("/c")));
  server.route("/c", test_http::Reply::text(200, "end"));

  // The way from /a over /b to /c takes two redirects, so a limit of 2 is just enough. The
  // temporary client lives until the end of the full expression, by which time block_on has
  // returned.
  auto two = runtime::block_on(make_client({.max_redirects = 2}).send(Request::get(server.url("/a"))));
  ASSERT_TRUE(two.has_value()) << two.error().debug();
  EXPECT_EQ(two->status, 200);
  EXPECT_EQ(two->body, "end");
  EXPECT_EQ(two->url, server.url("/c"));

  // The first redirect uses up the limit, and the one from /b to /c is then refused with an error
  // rather than returned as a 301.
  auto one = runtime::block_on(make_client({.max_redirects = 1}).send(Request::get(server.url("/a"))));
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error().kind(), Error::Kind::TooManyRedirects);

  // A limit of 0 turns following off: the 302 is handed back as an ordinary response, with its
  // Location as the server sent it.
  auto none = runtime::block_on(make_client({.max_redirects = 0}).send(Request::get(server.url("/a"))));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->status, 302);
  EXPECT_EQ(none->headers.get("location"), "/b");
}

TEST(RedirectTest, EndlessLoopStopsAtTheLimit) {
  test_http::Server server;
  server.route("/loop", test_http::Reply::redirect(307, "/loop"));
  auto response = runtime::block_on(make_client().send(Request::get(server.url("/loop"))));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), Error::Kind::TooManyRedirects);
  EXPECT_EQ(server.request_count(), 11u);  // the first request and ten redirects
}

TEST(RedirectTest, CredentialsStayWithTheirOrigin) {
  test_http::Server origin;
  test_http::Server other;  // another port: another origin
  origin.route("/same", test_http::Reply::redirect(302, "/landing"));
  origin.route("/away", test_http::Reply::redirect(302, other.url("/landing")));
  origin.route("/landing", test_http::Reply::text(200, "here"));
  other.route("/landing", test_http::Reply::text(200, "there"));
  auto client = make_client();

  auto make = [](std::string url) {
    Request request = Request::get(std::move(url));
    request.headers.append("Authorization", "Bearer secret");
    request.headers.append("Cookie", "session=1");
    // Nothing in this name marks it as a credential, so the sensitive flag alone tells the client
    // to hold it back from another origin. X-Plain lacks the flag and is expected to travel on.
    request.headers.append("X-Token", "t", /*sensitive=*/true);
    request.headers.append("X-Plain", "p");
    return request;
  };
  ASSERT_TRUE(runtime::block_on(client.send(make(origin.url("/same")))).has_value());
  auto away = runtime::block_on(client.send(make(origin.url("/away"))));
  ASSERT_TRUE(away.has_value());
  EXPECT_EQ(away->body, "there");

  // Index 0 is the request for /same and index 1 the redirected one. The later request for /away
  // comes after both.
  const auto same_hop = origin.requests().at(1);
  EXPECT_EQ(same_hop.path, "/landing");
  EXPECT_EQ(same_hop.header("authorization"), "Bearer secret");
  EXPECT_EQ(same_hop.header("x-token"), "t");

  // The other server is reached through the redirect alone, so its first request is the one that
  // crossed origins.
  const auto cross_hop = other.requests().at(0);
  EXPECT_FALSE(cross_hop.header("authorization").has_value());
  EXPECT_FALSE(cross_hop.header("cookie").has_value());
  EXPECT_FALSE(cross_hop.header("x-token").has_value());
  EXPECT_EQ(cross_hop.header("x-plain"), "p");
}

TEST(RedirectTest, MethodAfterARedirect) {
  struct Case {
    int status;
    std::string method_after;
    std::string body_after;
  };
  // A POST answered with 301, 302 or 303 goes on as a GET without its body, while 307 and 308
  // repeat the method and the body.
  const std::vector<Case> cases = {
      {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "form"}, {308, "POST", "form"}};
  for (const auto& c : cases) {
    test_http::Server server;
    server.route("/from", test_http::Reply::redirect(c.status, "/to"));
    // Echoes what arrived after the redirect, so a 303 gives "GET:" and a 307 gives "POST:form".
    server.route("/to", [](const test_http::RecordedRequest& r) {
      return test_http::Reply::text(200, r.method + ":" + r.body);
    });
    auto response = runtime::block_on(make_client().send(Request::post(server.url("/from"), "form")));
    ASSERT_TRUE(response.has_value()) << c.status;
    EXPECT_EQ(response->body, c.method_after + ":" + c.body_after) << c.status;
  }
}

TEST(RedirectTest, NeverFromHttpsToHttp) {
  auto ca = test_http::TestCa::create();
  test_http::Server secure(ca.localhost());
  test_http::Server plain;
  plain.route("/x", test_http::Reply::text(200, "plain"));
  secure.route("/down", test_http::Reply::redirect(302, plain.url("/x")));
  // The client has to trust the test's own authority, or the TLS handshake would fail and the
  // redirect would never be reached.
  auto client = make_client({.ca_file = ca.ca_file()});

  auto response = runtime::block_on(client.send(Request::get(secure.url("/down"))));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), Error::Kind::Protocol);
  // The error alone would not show when the client stopped; this count shows that no request went
  // out in plain text.
  EXPECT_EQ(plain.request_count(), 0u);
}

}  // namespace
}  // namespace http_client
