// The secure-vod scheme over a stream route that answers from memory in 4 KiB frames.

#include "schemes/secure_vod.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "test_support/start.hpp"

namespace desktop {
namespace {

// Drives the secure-vod answer code end to end without a network. A test sets up the router with a
// status, headers, body and frame size, then runs one request through the serving helper. The
// router records what it was asked and hands back a frame source over its own copy of the body.
// That source yields pieces until it reports the end or a failure, so the tests can check how the
// pieces are capped, ranged and labelled for the requesting origin.
class MemoryFrames : public BodyFrames {
 public:
  MemoryFrames(std::string data, std::size_t frame, std::optional<std::size_t> fail_after)
      : data_(std::move(data)), frame_(frame), fail_after_(fail_after) {}
  boost::asio::awaitable<std::optional<std::expected<std::string, std::string>>> next() override {
    // Checked before the end of the data and only between frames, so a failure never splits a
    // piece. With a limit of 4096 and 4096-byte frames, the first call succeeds and the second
    // fails.
    if (fail_after_ && offset_ >= *fail_after_) co_return std::unexpected(std::string("reset"));
    if (offset_ >= data_.size()) co_return std::nullopt;
    // The last piece may be short: 5000 bytes in 4096-byte frames come as 4096, then 904. A frame
    // size of 0 would never advance.
    auto piece = data_.substr(offset_, frame_);
    offset_ += piece.size();
    ++frames_read;
    co_return piece;
  }
  std::size_t frames_read = 0;

 private:
  std::string data_;
  std::size_t frame_;
  std::optional<std::size_t> fail_after_;
  std::size_t offset_ = 0;
};

class FixedRouter : public StreamRouter {
 public:
  // A test that leaves this at 206 without a usable content-range or content-length sees 200 in
  // the answer.
  int status = 206;
  HeaderList headers;
  std::string body;
  std::size_t frame = 4096;
  std::optional<std::size_t> fail_after;
  std::string seen_uri;
  HeaderList seen_headers;

  boost::asio::awaitable<RouteAnswer> get(const url::Url& uri, const HeaderList& h) override {
    seen_uri = std::string(uri.href());
    seen_headers = h;
    // The request is recorded before this check, so refused ones are seen too. The null body makes
    // the code under test cope with an answer that has no frames at all.
    if (uri.pathname().rfind("/stream/", 0) != 0) co_return RouteAnswer{404, {}, nullptr};
    co_return RouteAnswer{status, headers, std::make_unique<MemoryFrames>(body, frame, fail_after)};
  }
};

// Compares names exactly, case included, and returns the first match, so it can't reveal a
// duplicate header.
std::optional<std::string> header(const SchemeAnswer& a, std::string_view name) {
  for (const auto& [k, v] : a.headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

constexpr const char* kUri = "secure-vod://localhost/stream/a.mp4?playback-session=s1&pd=2";

// The agent's page on its plain server, and the service's site.
constexpr const char* kOwnPage = "http://localhost:5225";
// The agent's addresses are given with a trailing slash, yet the origins the tests expect back
// have none.
const TrustedOrigins kTrusted({"http://localhost:5225/", "https://local.agent.invalid:5226/"},
                              {"https://www.service.example"});

// Runs the coroutine to its end before returning, so the router's recorded request can be read
// straight afterwards.
SchemeAnswer serve(FixedRouter& router, std::string uri = kUri,
                   HeaderList headers = {{"Range", "bytes=0-"}, {"Origin", kOwnPage}}) {
  return sync(secure_vod_answer(router, std::move(uri), std::move(headers), kTrusted));
}

TEST(SecureVod, RangesAreCutToAMebibyteWithTheirRangeRecomputed) {
  struct Case {
    int status;
    HeaderList headers;
    std::size_t body;
    std::size_t frame;
    int answer_status;
    std::optional<std::string> range;
    // Expected for both the body size and the content-length header.
    std::size_t length;
  };
  // The cap ends reading at a frame boundary: 256 frames of 4096 make exactly 1,048,576 bytes,
  // while 1000-byte frames stop after 1049, at 1,049,000. The range end follows the bytes
  // received, so a 10-byte body gives 0-9 even when the stated total is 5,000,000. An unsatisfied
  // range falls back to content-length, starting at 0; an unknown total or a reversed range gives
  // a plain 200.
  const std::vector<Case> cases = {
      {206,
       {{"content-range", "bytes 0-4999999/5000000"}, {"content-type", "video/mp4"}},
       5'000'000,
       4096,
       206,
       "bytes 0-1048575/5000000",
       1'048'576},
      {206,
       {{"Content-Range", "bytes 4900000-4999999/5000000"}},
       100'000,
       4096,
       206,
       "bytes 4900000-4999999/5000000",
       100'000},
      {200, {{"content-length", "5000000"}}, 5'000'000, 4096, 206, "bytes 0-1048575/5000000", 1'048'576},
      {200, {{"content-length", "+5000000"}}, 10, 4096, 206, "bytes 0-9/5000000", 10},
      {200, {}, 5'000'000, 1000, 200, std::nullopt, 1'049'000},
      {206,
       {{"content-range", "bytes */5000000"}, {"content-length", "5000000"}},
       5'000'000,
       4096,
       206,
       "bytes 0-1048575/5000000",
       1'048'576},
      {206, {{"content-range", "bytes 0-9/*"}}, 10, 4096, 200, std::nullopt, 10},
      {206, {{"content-range", "bytes 9-0/10"}}, 10, 4096, 200, std::nullopt, 10},
  };
  for (const auto& c : cases) {
    FixedRouter router;
    router.status = c.status;
    router.headers = c.headers;
    router.body = std::string(c.body, 'm');
    router.frame = c.frame;
    auto answer = serve(router);
    const std::string what = c.headers.empty() ? "no headers" : c.headers[0].second;
    EXPECT_EQ(answer.status, c.answer_status) << what;
    EXPECT_EQ(header(answer, "content-range"), c.range) << what;
    EXPECT_EQ(header(answer, "content-length"), std::to_string(c.length)) << what;
    EXPECT_EQ(answer.body.size(), c.length) << what;
    EXPECT_EQ(header(answer, "access-control-allow-origin"), kOwnPage) << what;
  }
}

TEST(SecureVod, PassesTheRequestOnAsAGetWithItsHeaders) {
  FixedRouter router;
  router.headers = {{"content-type", "video/mp4"}, {"access-control-allow-origin", "https://x"}};
  router.body = "abc";
  auto answer = serve(router);
  EXPECT_EQ(router.seen_uri, kUri);
  EXPECT_EQ(router.seen_headers, (HeaderList{{"Range", "bytes=0-"}, {"Origin", kOwnPage}}));
  EXPECT_EQ(header(answer, "content-type"), "video/mp4");
  EXPECT_EQ(header(answer, "access-control-allow-origin"), kOwnPage);
  // Counted because the lookup helper stops at the first match: the route's own value must be
  // replaced, not joined by a second one.
  EXPECT_EQ(
      std::ranges::count_if(answer.headers, [](auto& h) { return h.first == "access-control-allow-origin"; }),
      1);
}

TEST(SecureVod, RefusalsPassThroughAndBadUrisGetTheErrorAnswer) {
  FixedRouter router;
  auto other = serve(router, "secure-vod://localhost/content");
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(other.body, "");
  EXPECT_EQ(header(other, "access-control-allow-origin"), kOwnPage);

  // This path is under /stream/, so the refusal now comes from the route with a body. The body is
  // kept, but the route's content-length is dropped.
  router.status = 404;
  router.headers = {{"content-length", "9"}};
  router.body = "not found";
  auto refused = serve(router);
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, "not found");
  EXPECT_EQ(header(refused, "content-length"), std::nullopt);

  // The unclosed bracket fails URL parsing, and the parser's message becomes the body. No origin
  // is allowed here, even though the request names a trusted one.
  auto bad = serve(router, "secure-vod://[::1");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(header(bad, "content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(bad.body, "invalid IPv6 address");
  EXPECT_EQ(header(bad, "access-control-allow-origin"), std::nullopt);
}

// Any frame can fetch the scheme; only the agent's own pages and the service's sites may read
// what it answers, each named exactly, and never an origin that merely looks like one of them.
TEST(SecureVod, OnlyTrustedOriginsMayReadTheAnswer) {
  const struct {
    // An absent value sends no Origin header, which differs from sending an empty one.
    std::optional<std::string> origin;
    std::optional<std::string> allowed;
  } cases[] = {
      {kOwnPage, kOwnPage},
      {"https://local.agent.invalid:5226", "https://local.agent.invalid:5226"},
      {"https://www.service.example", "https://www.service.example"},
      {std::nullopt, std::nullopt},
      {"http://localhost:5300", std::nullopt},  // another local program
      {"http://127.0.0.1:5225", std::nullopt},
      {"https://local.agent.invalid", std::nullopt},
      {"http://localhost:5225/", std::nullopt},
      {"HTTP://LOCALHOST:5225", std::nullopt},
      {"https://www.service.example.evil.test", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    FixedRouter router;
    // The route's wildcard must not survive, or the browser would let any origin read the answer.
    router.headers = {{"access-control-allow-origin", "*"}};
    router.body = "abc";
    HeaderList headers = {{"Range", "bytes=0-"}};
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    auto answer = serve(router, kUri, headers);
    const std::string what = c.origin.value_or("no Origin");
    EXPECT_EQ(answer.status, 200) << what;
    EXPECT_EQ(answer.body, "abc") << what;
    EXPECT_EQ(header(answer, "access-control-allow-origin"), c.allowed) << what;
    // Expected for refused and missing origins too, since a cache could otherwise reuse one
    // origin's answer for another.
    EXPECT_EQ(header(answer, "vary"), "Origin") << what;
  }
}

TEST(SecureVod, ABodyThatFailsPartWayIsAnsweredWithWhatCame) {
  FixedRouter router;
  router.headers = {{"content-range", "bytes 100-5099/6000"}};
  router.body = std::string(5000, 'x');
  // One frame arrives before the failure, so the range becomes 100 to 100 + 4096 - 1 = 4195, with
  // the total of 6000 kept.
  router.fail_after = 4096;
  auto answer = serve(router);
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(header(answer, "content-range"), "bytes 100-4195/6000");
  EXPECT_EQ(answer.body.size(), 4096u);
}

}  // namespace
}  // namespace desktop
