/*
 * Checks which server certificates the client accepts, against a local test server. Each test
 * creates a fresh CA, starts a server with a certificate from it and sends requests through
 * block_on. Refusals must surface as TLS errors, and the server's request count shows that no
 * refused request got through.
 */
#include <gtest/gtest.h>

#include "http_client/client.hpp"
#include "runtime/runtime.hpp"
#include "support/run.hpp"
#include "test_http/server.hpp"
#include "test_support/stop_runtime_at_exit.hpp"

namespace http_client {
namespace {

using testing::make_client;

TEST(TlsTest, TrustsTheGivenCaAndNothingElse) {
  auto ca = test_http::TestCa::create();
  test_http::Server server(ca.localhost());
  server.route("/secure", test_http::Reply::text(200, "secret"));

  auto trusted =
      runtime::block_on(make_client({.ca_file = ca.ca_file()}).send(Request::get(server.url("/secure"))));
  ASSERT_TRUE(trusted.has_value()) << trusted.error().debug();
  EXPECT_EQ(trusted->body, "secret");

  // Without ca_file the client uses its default trust, which cannot know a CA created moments ago.
  auto system_store = runtime::block_on(make_client().send(Request::get(server.url("/secure"))));
  ASSERT_FALSE(system_store.has_value());
  EXPECT_TRUE(system_store.error().is_tls()) << system_store.error().debug();

  auto other_ca = test_http::TestCa::create();
  auto wrong_ca = runtime::block_on(
      make_client({.ca_file = other_ca.ca_file()}).send(Request::get(server.url("/secure"))));
  ASSERT_FALSE(wrong_ca.has_value());
  EXPECT_TRUE(wrong_ca.error().is_tls()) << wrong_ca.error().debug();
  EXPECT_EQ(server.request_count(), 1u);  // only the trusted one got through
}

TEST(TlsTest, RefusesACertificateForAnotherHost) {
  auto ca = test_http::TestCa::create();
  // The client below trusts this CA, so the refusal has to come from the name the certificate
  // carries, other.test.
  test_http::Server server(ca.issue({"other.test"}, {}));
  server.route("/", test_http::Reply::text(200, "x"));
  auto response =
      runtime::block_on(make_client({.ca_file = ca.ca_file()}).send(Request::get(server.url("/"))));
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().is_tls()) << response.error().debug();
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace http_client
