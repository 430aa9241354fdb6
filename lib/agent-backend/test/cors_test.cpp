/*
 * Checks the CORS layer in front of a small counting handler, without a server or socket. Each
 * test builds a request, runs the wrapped handler to its end with sync, and looks at both the
 * answer's headers and the call count. The headers show what a browser would be allowed to do, and
 * the count shows whether the layer answered by itself or passed the request on.
 */
#include "agent_backend/cors.hpp"

#include <gtest/gtest.h>

#include "test_support/start.hpp"

namespace agent_backend {
namespace {

// Expected on refused answers too: the answer depends on these request headers, so a cache must
// not reuse one origin's answer for another.
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

// The inner handler adds one to the counter for each request that reaches it. It keeps the bare
// pointer, so the counter must outlive the handler.
http_server::Handler behind_cors(int* calls) {
  auto allowed = std::make_shared<const std::vector<std::string>>(allowed_origins_for(5225, 5226));
  http_server::Handler inner =
      [calls](http_server::Request) -> boost::asio::awaitable<http_server::Response> {
    ++*calls;
    co_return http_server::Response::json(200, "[]");
  };
  return http_server::with_layer(std::move(inner), cors_layer(std::move(allowed)));
}

http_server::Request request(std::string method, std::vector<std::pair<std::string, std::string>> headers) {
  http_server::Request req;
  req.method = std::move(method);
  req.target = "/download";
  for (auto& [n, v] : headers) req.headers.add(n, v);
  return req;
}

TEST(Cors, PreflightOfAnAllowedOriginMirrorsMethodAndHeaders) {
  int calls = 0;
  const auto h = behind_cors(&calls);
  const auto res = sync(h(request("OPTIONS", {{"Origin", "http://localhost:5225"},
                                              {"Access-Control-Request-Method", "POST"},
                                              {"Access-Control-Request-Headers", "content-type, x-a"}})));
  // The preflight ends in the layer; the empty body below, instead of "[]", shows the same.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(res.headers.get("access-control-allow-origin"), "http://localhost:5225");
  EXPECT_EQ(res.headers.get("access-control-allow-credentials"), "true");
  EXPECT_EQ(res.headers.get("access-control-allow-methods"), "POST");
  EXPECT_EQ(res.headers.get("access-control-allow-headers"), "content-type, x-a");
  EXPECT_EQ(res.headers.get("vary"), kVary);
  EXPECT_FALSE(res.headers.contains("access-control-allow-private-network"));
}

// The method and headers are mirrored for any preflight; they let no page read anything, since
// only an allowed origin is echoed.
TEST(Cors, PreflightOfAnyOtherOriginMirrorsMethodAndHeadersWithoutTheOrigin) {
  int calls = 0;
  const auto h = behind_cors(&calls);
  // The second round sends no Origin header at all, which must be treated like an origin outside
  // the list.
  for (const std::optional<std::string>& origin :
       {std::optional<std::string>("https://evil.example"), std::optional<std::string>()}) {
    std::vector<std::pair<std::string, std::string>> headers{{"Access-Control-Request-Method", "DELETE"},
                                                             {"Access-Control-Request-Headers", "x-b"}};
    if (origin) headers.emplace_back("Origin", *origin);
    const auto res = sync(h(request("OPTIONS", headers)));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.headers.get("access-control-allow-methods"), "DELETE") << origin.value_or("none");
    EXPECT_EQ(res.headers.get("access-control-allow-headers"), "x-b") << origin.value_or("none");
    EXPECT_FALSE(res.headers.contains("access-control-allow-origin")) << origin.value_or("none");
    EXPECT_FALSE(res.headers.contains("access-control-allow-credentials")) << origin.value_or("none");
    EXPECT_EQ(res.headers.get("vary"), kVary);
  }
  EXPECT_EQ(calls, 0);
}

// None of these requests carries Access-Control-Request-Method, so not even the OPTIONS one is a
// preflight with something to mirror.
TEST(Cors, AnswersCarryTheOriginOnlyForTheAllowList) {
  int calls = 0;
  const auto h = behind_cors(&calls);
  struct Case {
    std::string method;
    std::optional<std::string> origin;
    bool echoed;
  };
  // The second and third origins do not contain either port given to allowed_origins_for, so they
  // check its entries that do not depend on the ports.
  const Case cases[] = {
      {"GET", "http://localhost:5225", true},
      {"GET", "https://www.service.invalid", true},
      {"GET", "secure-vod://localhost", true},
      {"GET", "https://evil.example", false},
      {"GET", std::nullopt, false},
      {"OPTIONS", "https://evil.example", false},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    const auto res = sync(h(request(c.method, headers)));
    // A refused origin still gets 200: the layer only withholds the headers, and the browser then
    // keeps the answer from the page.
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.headers.contains("access-control-allow-origin"), c.echoed) << c.origin.value_or("none");
    EXPECT_EQ(res.headers.contains("access-control-allow-credentials"), c.echoed);
    EXPECT_FALSE(res.headers.contains("access-control-allow-methods"));
    EXPECT_EQ(res.headers.get("vary"), kVary);
    if (c.echoed) {
      EXPECT_EQ(res.headers.get("access-control-allow-origin"), *c.origin);
    }
  }
  // Six requests but five calls: the GETs pass through whatever their origin, while the OPTIONS
  // request is answered by the layer even without the preflight headers.
  EXPECT_EQ(calls, 5);
}

}  // namespace
}  // namespace agent_backend
