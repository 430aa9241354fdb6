/*
 * Tests how the client finds its API host. Candidate hosts are asked at
 * /environment/app/application/endpoint, the first usable answer wins and is cached under
 * "environment:application", and the fallback is returned uncached when no candidate gives one.
 * Settings and cache outlive a single test, so the ServiceTest base installs and clears them at
 * the start and resets them at the end. The tests after the discovery ones cover api_url and the
 * small helpers for hosts, path segments and keys.
 */
#include "service_api/endpoint.hpp"

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "service_test_support.hpp"

namespace service_api::test {
namespace {

using test_http::Reply;

// Two candidate hosts scripted apart from the service itself, and a fallback that nobody serves.
class DiscoveryTest : public ServiceTest {
 protected:
  // The base constructor has already pointed the settings at the fake service; this replaces them.
  // Both servers must exist by then, because their ports go into the candidate list.
  DiscoveryTest() : cdn(ca.localhost()), product(ca.localhost()) {
    set_api_settings(local_settings(ca, {host_of(cdn), host_of(product)}, "fallback.invalid"));
  }
  static std::string host_of(const test_http::Server& s) { return "localhost:" + std::to_string(s.port()); }

  test_http::Server cdn;
  test_http::Server product;
};

TEST_F(DiscoveryTest, WinnerIsCachedLoggedAndUsedWithTheDefaultEnvironment) {
  cdn.route("/prod/app/abc/endpoint", Reply::text(200, "api-a.example.net"));
  // 1.5 s is below the 2 s probe limit, so this candidate loses the race and does not time out.
  product.route("/prod/app/abc/endpoint", Reply::text(200, "api-b.example.net").delay_head(1500ms));
  logging::CaptureForTest logs;

  EXPECT_EQ(sync(api_base_url("abc", std::nullopt)), "https://api-a.example.net/prod");
  EXPECT_EQ(cached_api_host("prod:abc"), "api-a.example.net");
  auto info = logs.records("service_api::endpoint", logging::Level::Info);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].message, "");
  // The logged value includes its quotation marks.
  EXPECT_EQ(info[0].field("api"), "\"api-a.example.net\"");
  // The slower candidate's probe, abandoned once the first won, is no error.
  EXPECT_TRUE(logs.records("service_api::endpoint", logging::Level::Error).empty());

  // A cached key sends nothing more.
  const auto sent = cdn.request_count() + product.request_count();
  EXPECT_EQ(sync(api_base_url("abc", std::nullopt)), "https://api-a.example.net/prod");
  EXPECT_EQ(cdn.request_count() + product.request_count(), sent);
  // Guards the indexing below.
  ASSERT_GE(cdn.requests().size(), 1u);
  EXPECT_EQ(cdn.requests()[0].method, "GET");
  EXPECT_EQ(cdn.requests()[0].target, "/prod/app/abc/endpoint");
}

TEST_F(DiscoveryTest, AFailingCandidateDropsOutAndTheOtherWins) {
  // This candidate fails at once while the other answers 300 ms later, so one failure must not end
  // the race. It is still logged as an error.
  cdn.route("/stage/app/abc/endpoint", Reply::text(500, "down"));
  product.route("/stage/app/abc/endpoint", Reply::text(200, "api-b.example.net").delay_head(300ms));
  logging::CaptureForTest logs;

  EXPECT_EQ(sync(api_base_url("abc", std::string("stage"))), "https://api-b.example.net/stage");
  EXPECT_EQ(cached_api_host("stage:abc"), "api-b.example.net");
  auto errors = logs.records("service_api::endpoint", logging::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].field("e")->find("status: 500"), std::string::npos);
}

TEST_F(DiscoveryTest, EveryCandidateFailingGivesTheFallbackUncached) {
  cdn.route("/prod/app/abc/endpoint", Reply::text(404, ""));
  // The five-second delay far exceeds the 300 ms limit set below, so this candidate fails by
  // timeout and the other by status: two errors in all.
  product.route("/prod/app/abc/endpoint", Reply::text(200, "x").stall(0).delay_head(5s));
  auto settings = local_settings(ca, {host_of(cdn), host_of(product)}, "fallback.invalid");
  settings.probe_timeout = 300ms;  // the stalled candidate runs out of time
  // Changing the local copy has no effect until it is installed, hence the second call further
  // down as well.
  set_api_settings(settings);
  logging::CaptureForTest logs;

  EXPECT_EQ(sync(api_base_url("abc", std::nullopt)), "https://fallback.invalid/prod");
  EXPECT_EQ(cached_api_host("prod:abc"), std::nullopt);
  auto errors = logs.records("service_api::endpoint", logging::Level::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(logs.records("service_api::endpoint", logging::Level::Info).empty());

  // Not cached: the next call probes again. Both now fail at once, and the probes have the time
  // of a busy machine to reach them.
  product.route("/prod/app/abc/endpoint", Reply::text(404, ""));
  settings.probe_timeout = 30s;
  set_api_settings(settings);
  const auto before = cdn.request_count();
  EXPECT_EQ(sync(api_base_url("abc", std::nullopt)), "https://fallback.invalid/prod");
  // One more request means one new probe of this candidate, with no retry.
  EXPECT_EQ(cdn.request_count(), before + 1);
}

TEST_F(DiscoveryTest, AnAnswerThatIsNoPlainHostIsRefused) {
  // It would receive bearer tokens: a path or user info in it must not steer them elsewhere.
  cdn.route("/prod/app/abc/endpoint", Reply::text(200, "evil.example@api.example.net/x"));
  // The 200 ms delay lets the refused answer arrive first, so this host wins on validity and not
  // on speed. Its trailing line break is trimmed.
  product.route("/prod/app/abc/endpoint", Reply::text(200, "api-b.example.net\n").delay_head(200ms));
  EXPECT_EQ(sync(api_base_url("abc", std::nullopt)), "https://api-b.example.net/prod");

  // Without this, the host cached by the first call would be returned and the new route never
  // asked.
  clear_api_host_cache();
  // The other candidate still gives its refused answer, so now both drop out and the fallback is
  // used.
  product.route("/prod/app/abc/endpoint", Reply::text(200, "bad host"));
  EXPECT_EQ(sync(api_base_url("abc", std::nullopt)), "https://fallback.invalid/prod");
  EXPECT_EQ(cached_api_host("prod:abc"), std::nullopt);
}

// The slash, question mark and hash are percent-encoded in the probe path and in the returned
// base, so "a/b" becomes a%2Fb and stays one segment. The cache key keeps the raw text.
TEST_F(DiscoveryTest, EnvironmentAndApplicationAreOnePathSegmentEach) {
  cdn.route("/a%2Fb/app/x%3Fy%23z/endpoint", Reply::text(200, "api-a.example.net"));
  product.route("/a%2Fb/app/x%3Fy%23z/endpoint", Reply::text(500, ""));
  EXPECT_EQ(sync(api_base_url("x?y#z", std::string("a/b"))), "https://api-a.example.net/a%2Fb");
  EXPECT_EQ(cached_api_host("a/b:x?y#z"), "api-a.example.net");
}

// An empty environment is a value of its own and does not turn into "prod". The probe path then
// starts with two slashes, the base ends in one, and the key starts with the colon.
TEST_F(DiscoveryTest, AnEmptyEnvironmentStaysEmpty) {
  cdn.route("//app/abc/endpoint", Reply::text(200, "api-a.example.net"));
  product.route("//app/abc/endpoint", Reply::text(500, ""));
  EXPECT_EQ(sync(api_base_url("abc", std::string(""))), "https://api-a.example.net/");
  EXPECT_EQ(cached_api_host(":abc"), "api-a.example.net");
}

TEST_F(ServiceTest, ApiUrlJoinsThePathToTheDiscoveredBase) {
  // drm() leaves the environment unset, which resolves to "prod" and matches the application the
  // fixture serves.
  auto url = sync(api_url(drm(), "bookmark"));
  ASSERT_TRUE(url) << url.error().to_string();
  EXPECT_EQ(url->href(), "https://" + service.host() + "/prod/bookmark");
}

TEST_F(ServiceTest, ApiUrlRefusesADotSegmentEnvironmentBeforeDiscovery) {
  for (std::string env : {".", ".."}) {
    auto url = sync(api_url(drm("app-1", env), "bookmark"));
    ASSERT_FALSE(url) << env;
    EXPECT_EQ(url.error().kind(), http_client::Error::Kind::InvalidUrl);
  }
  // No request at all shows that the refusal comes before any probe is sent.
  EXPECT_EQ(service.requests().size(), 0u);
}

TEST(CheckedApiHost, AcceptsPlainHostsOnly) {
  struct Case {
    std::string_view answer;
    std::optional<std::string> host;
  };
  // Surrounding whitespace is trimmed, and a port is kept in the result. Ports must lie between 1
  // and 65535, so 0, 65536 and an empty port are refused. IPv6 addresses need both brackets, and a
  // scheme, path, query, user name or empty label rules the answer out.
  const Case cases[] = {
      {"api.example.net", "api.example.net"},
      {"api.example.net:8443", "api.example.net:8443"},
      {"  api.example.net\r\n", "api.example.net"},
      {"127.0.0.1:9000", "127.0.0.1:9000"},
      {"[::1]:9000", "[::1]:9000"},
      {"", std::nullopt},
      {"bad host", std::nullopt},
      {"https://api.example.net", std::nullopt},
      {"api.example.net/path", std::nullopt},
      {"user@api.example.net", std::nullopt},
      {"api.example.net:0", std::nullopt},
      {"api.example.net:65536", std::nullopt},
      {"api.example.net:", std::nullopt},
      {"api.example.net?q", std::nullopt},
      {"api..example.net", std::nullopt},
      {"a\\b", std::nullopt},
      {"[::1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checked_api_host(c.answer), c.host) << c.answer;
}

TEST(PathSegment, EncodesSeparatorsAndRefusesDotSegments) {
  EXPECT_EQ(path_segment("session-1").value(), "session-1");
  // The percent sign is encoded too, so "e%f" becomes "e%25f" and cannot be taken for an existing
  // escape.
  EXPECT_EQ(path_segment("a/b\\c?d#e%f").value(), "a%2Fb%5Cc%3Fd%23e%25f");
  EXPECT_EQ(path_segment("..a").value(), "..a");
  // Encoding would not help here, since URL parsers also treat %2E as a dot. Only a segment made
  // up entirely of one or two dots is refused; "..a" passes.
  EXPECT_FALSE(path_segment(".."));
  EXPECT_FALSE(path_segment("."));
}

// Parts are joined without encoding, and only an absent environment gets the default.
TEST(DiscoveryKey, AppliesTheDefaultEnvironmentOnlyWhenAbsent) {
  EXPECT_EQ(discovery_key("abc", std::nullopt), "prod:abc");
  EXPECT_EQ(discovery_key("abc", std::string("")), ":abc");
  EXPECT_EQ(discovery_key("abc", std::string("stage")), "stage:abc");
}

}  // namespace
}  // namespace service_api::test
