/*
 * Checks which handler a router picks for a method and target, and in which order layers wrap a
 * handler. The routes answer with their own name and decoded parameters, so the response body
 * shows both the choice and the values. Routes are added first, then the router is moved into a
 * single handler, which layers may wrap. Requests are built by hand and run to completion with
 * sync, without a connection.
 */
#include "http_server/router.hpp"

#include <gtest/gtest.h>

#include "test_support/start.hpp"

namespace http_server {
namespace {

// A match on /download/{id} with 42 answers "get id=42". The coroutine reads the captured name
// from the handler object, so that object must outlive the call.
Handler named(std::string name) {
  return [name](Request req) -> boost::asio::awaitable<Response> {
    std::string body = name;
    for (const auto& [k, v] : req.params) body += " " + k + "=" + v;
    co_return Response::text(200, body);
  };
}

// The routes overlap on purpose: /download/pause also fits /download/{id}, and the catch-all fits
// paths that other routes leave over, which makes the precedence visible.
Handler sample_router() {
  Router r;
  r.get("/stream/{file}", named("stream"));
  r.post("/stream/close", named("close"));
  r.get("/download", named("list"));
  r.post("/download", named("add"));
  r.get("/download/{id}", named("get"));
  r.post("/download/pause", named("pause"));
  r.any("/proxy", named("proxy"));
  r.get("/hello", named("hello"));
  r.get("/", named("root"));
  r.get("/{*rest}", named("asset"));
  return std::move(r).into_handler();
}

struct Case {
  std::string method;
  std::string target;
  int status;
  std::string body;  // handler name and decoded parameters
};

TEST(Router, ChoosesByPathThenMethod) {
  const Handler h = sample_router();
  // The query is cut off before matching, so it never reaches file. A {name} takes exactly one
  // non-empty segment: /stream/../hello has three segments and /download/ an empty last one, so
  // both fall to the catch-all.
  const Case cases[] = {
      {"GET", "/stream/a.mp4?playback-session=x", 200, "stream file=a.mp4"},
      {"POST", "/stream/close", 200, "close"},
      {"GET", "/download", 200, "list"},
      {"POST", "/download", 200, "add"},
      {"DELETE", "/download", 405, ""},
      {"GET", "/download/42", 200, "get id=42"},
      {"POST", "/download/pause", 200, "pause"},
      // The literal path decides; its method is POST only.
      {"GET", "/download/pause", 405, ""},
      {"PUT", "/proxy?url=x", 200, "proxy"},
      {"GET", "/", 200, "root"},
      {"GET", "/hello", 200, "hello"},
      {"POST", "/hello", 405, ""},
      {"GET", "/index.html", 200, "asset rest=index.html"},
      {"GET", "/assets/app.js", 200, "asset rest=assets/app.js"},
      {"POST", "/index.html", 405, ""},
      // Parameters are decoded after the split: no extra segment, no resolution of dots.
      {"GET", "/stream/a%2Fb.mp4", 200, "stream file=a/b.mp4"},
      {"GET", "/stream/../hello", 200, "asset rest=stream/../hello"},
      {"GET", "/stream/%2e%2e/hello", 200, "asset rest=stream/../hello"},
      {"GET", "/download/", 200, "asset rest=download/"},
      // Parameters are text: escapes that are not UTF-8 are refused, the method still first.
      {"GET", "/stream/%C3%A9.mp4", 200, "stream file=\xC3\xA9.mp4"},
      {"GET", "/stream/%FF", 400, "Invalid URL: Invalid UTF-8 in `file`"},
      {"GET", "/download/%C3", 400, "Invalid URL: Invalid UTF-8 in `id`"},
      {"GET", "/%FF", 400, "Invalid URL: Invalid UTF-8 in `rest`"},
      {"GET", "/tessaro/%ED%A0%80.png", 400, "Invalid URL: Invalid UTF-8 in `rest`"},
      {"POST", "/%FF", 405, ""},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = c.method;
    req.target = c.target;
    const Response res = sync(h(std::move(req)));
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(res.body, c.body) << c.method << " " << c.target;
  }
}

// The sample routes cannot show this, since their catch-all knows every such path and a wrong
// method there gives 405.
TEST(Router, WithoutACatchAllAnUnknownPathIs404) {
  Router r;
  r.get("/hello", named("hello"));
  const Handler h = std::move(r).into_handler();
  Request req;
  req.method = "GET";
  req.target = "/other";
  EXPECT_EQ(sync(h(std::move(req))).status, 404);
}

TEST(Layers, OuterLayerSeesTheRequestFirstAndCanAnswerAlone) {
  std::vector<std::string> seen;
  Router r;
  r.get("/x", named("x"));
  Layer inner = [&seen](Request req, const Handler& next) -> boost::asio::awaitable<Response> {
    seen.push_back("inner");
    Response res = co_await next(std::move(req));
    // Added on the way back, after the inner handler has answered, so the header's absence shows
    // that this layer did not run.
    res.headers.add("x-inner", "1");
    co_return res;
  };
  Layer outer = [&seen](Request req, const Handler& next) -> boost::asio::awaitable<Response> {
    seen.push_back("outer");
    // Answering without calling next keeps the request from the inner layer and the router.
    if (req.headers.contains("x-stop")) co_return Response::empty(403);
    co_return co_await next(std::move(req));
  };
  // The layer applied last is the outermost, hence the order "outer", "inner" in seen.
  const Handler h = with_layer(with_layer(std::move(r).into_handler(), inner), outer);

  Request pass;
  pass.method = "GET";
  pass.target = "/x";
  const Response ok = sync(h(std::move(pass)));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers.get("x-inner"), "1");
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));

  Request stop;
  stop.method = "GET";
  stop.target = "/x";
  // An empty value is enough, as the layer tests only for presence, and the name matches in
  // another letter case.
  stop.headers.add("X-Stop", "");
  const Response refused = sync(h(std::move(stop)));
  EXPECT_EQ(refused.status, 403);
  EXPECT_FALSE(refused.headers.contains("x-inner"));
}

}  // namespace
}  // namespace http_server
