// The built agent's local HTTP server from the outside: greeting, guard, methods, CORS and the
// refusals of request inputs.

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_support/between_answers.hpp"
#include "test_support/listening_agent.hpp"
#include "test_support/raw_client.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/user_agent.hpp"

namespace {

const std::string kToken = "e2e-0b6b3c1e-58a4-4d6a-9a4e-3f0e2c9d7a11";
const std::string kEngineUa(test_support::kEngineUserAgent);
// Built from kToken during static initialization, so it must stay below it in this file. It is a
// whole header line, name included, while kEngineUa is only the value and needs "User-Agent: " put
// before it.
const std::string kTrustedUa = test_support::trusted_user_agent_line(kToken);
const std::string kJson = "Content-Type: application/json";

// One agent process serves the whole suite, so whatever a test changes in it is still there for
// the next one. The tests shown add no download, which is why they can count on ids naming
// nothing.
class AgentHttp : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A fatal assertion inside the helper only returns from the helper. The wrapper turns it into
    // a failure of the set-up itself, so that it does not go on with no agent or a port of 0.
    ASSERT_NO_FATAL_FAILURE(
        test_support::start_listening(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken}, agent_, port_));
  }
  // Lets go of the agent when the suite ends instead of leaving it to static destruction, whose
  // order against other files' objects is not fixed.
  static void TearDownTestSuite() { agent_.reset(); }

  static HttpAnswer call(HttpCall c) { return http_call(port_, c); }
  // Sends a request that carries the token. Its User-Agent is added after the given headers, and
  // the agent judges by the first one, so a User-Agent passed in `headers` would take the place of
  // the trusted one.
  static HttpAnswer trusted(std::string method, std::string path, std::vector<std::string> headers = {},
                            std::optional<std::string> body = std::nullopt) {
    headers.push_back(kTrustedUa);
    return call({std::move(method), std::move(path), std::move(headers), std::move(body)});
  }
  static std::string own_origin() { return "http://localhost:" + std::to_string(port_); }

  static inline std::unique_ptr<RunningAgent> agent_;
  static inline std::uint16_t port_ = 0;
};

TEST_F(AgentHttp, GreetsOnHelloAndRootAndKeepsItsDataUnderTheIdentifier) {
  for (const std::string path : {"/hello", "/"}) {
    const auto a = trusted("GET", path);
    ASSERT_TRUE(a.ok) << path;
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.body, "Hello, World!");
    EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8");
  }
  // The identifier is spelled out here instead of being read from the program's own constant, so a
  // change of it, which would leave users' stored data behind in the old folder, fails this test.
  const auto data_dir = std::filesystem::path(agent_->data_home()) / "com.halvik.tessaro.agent";
  EXPECT_TRUE(std::filesystem::exists(data_dir / "content.db"));
  EXPECT_TRUE(std::filesystem::exists(data_dir / "queue.db"));
}

// Every request a foreign page or a local process without the token can make.
TEST_F(AgentHttp, GuardRefusesForeignRequestsWith403AndNoCorsHeaders) {
  struct Case {
    std::string name;
    HttpCall call;
  };
  const std::string evil = "Origin: https://evil.example";
  // Each case breaks the check in its own way: no token at all, a valid User-Agent spoiled by one
  // byte over ASCII, the engine's User-Agent without the token, a foreign Origin that the token
  // does not outweigh, and the agent's own Origin, which does not stand in for the token.
  const Case cases[] = {
      {"no User-Agent", {"GET", "/hello", {}}},
      {"no User-Agent on /ws/", {"GET", "/ws/event", {}}},
      {"no User-Agent on /", {"GET", "/", {}}},
      {"byte outside visible ASCII", {"GET", "/hello", {kTrustedUa + "\xc3\xa9"}}},
      {"engine prefix with Sec-Fetch-Dest",
       {"GET", "/download", {"User-Agent: " + kEngineUa, "Sec-Fetch-Dest: empty"}}},
      {"engine prefix on /ws/",
       {"GET", "/ws/event", {"User-Agent: " + kEngineUa, "Sec-Fetch-Dest: websocket"}}},
      {"foreign origin with the token", {"GET", "/download", {kTrustedUa, evil}}},
      {"foreign origin preflight",
       {"OPTIONS", "/download", {kTrustedUa, evil, "Access-Control-Request-Method: POST"}}},
      {"local process", {"GET", "/download", {"User-Agent: curl/7.88.1"}}},
      {"local process on /ws/", {"GET", "/ws/event", {"User-Agent: curl/7.88.1"}}},
      {"local process, dotted path", {"GET", "/ws/../hello", {"User-Agent: curl/7.88.1"}}},
      {"local process, own origin forged",
       {"POST",
        "/download/remove",
        {"User-Agent: curl/7.88.1", "Origin: " + own_origin(), kJson},
        "{\"ids\":[1]}"}},
  };
  for (const auto& c : cases) {
    const auto a = call(c.call);
    // A failed exchange leaves the status without meaning, so it is told apart from a wrong answer
    // before the other checks.
    ASSERT_TRUE(a.ok) << c.name;
    EXPECT_EQ(a.status, 403) << c.name;
    EXPECT_EQ(a.body, "") << c.name;
    EXPECT_FALSE(a.has_cors_header()) << c.name;
    // Answers that pass the guard carry Vary even when the request names no Origin, as the CORS
    // test checks. Its absence here shows that nothing of the CORS handling reached the refusal.
    EXPECT_FALSE(a.header("vary").has_value()) << c.name;
  }
  // Only the first User-Agent counts.
  EXPECT_EQ(call({"GET", "/hello", {kTrustedUa, "User-Agent: curl/7.88.1"}}).status, 200);
  EXPECT_EQ(call({"GET", "/hello", {"User-Agent: curl/7.88.1", kTrustedUa}}).status, 403);
}

// A page of another site can make a thousand requests a second without the token: refused, they
// never keep a core of the agent busy while it waits between them. Whether a loop polls shows in
// the time the agent's runtime threads spend on a core meanwhile.
TEST_F(AgentHttp, AFloodOfRefusedRequestsKeepsNoCoreBusy) {
  using namespace std::chrono_literals;
  // HTTP/1.1 without a Connection header keeps the connection open, so one client can send this
  // same text for the whole flood and connecting adds nothing to the measured time.
  const std::string request = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nUser-Agent: curl/7.88.1\r\n\r\n";
  // Start-up work still running on these threads would be counted as time spent between answers
  // and could push the share over the bound.
  ASSERT_TRUE(test_support::wait_until_quiet("runtime", agent_->pid()))
      << "the agent's start-up work did not end";
  RawClient client(port_);
  test_support::RunTimeBetweenAnswers between("runtime", agent_->pid());
  const auto start = std::chrono::steady_clock::now();
  // The schedule advances by 1 ms from the start, not from the last answer, which makes exactly
  // 2,000 requests in 2 s. After a slow answer sleep_until returns at once until the loop has
  // caught up.
  for (auto next = start; next < start + 2s; next += 1ms) {
    std::this_thread::sleep_until(next);
    // asking() and answered() enclose each exchange, so the work of answering stays out of the
    // share and only the pauses count.
    between.asking();
    ASSERT_TRUE(client.send(request));
    // The refusal has an empty body, so reading up to the blank line takes the whole answer and
    // the next read starts at the next status line.
    ASSERT_EQ(status_of(client.read_until("\r\n\r\n", 5s)), 403);
    between.answered();
  }
  // The sanitized build's own work after each answer takes part of the pauses too.
  double bound = 0.1;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // The two conditions stay nested because a compiler without __has_feature cannot parse the call,
  // even behind a defined() on the same line.
  bound = 0.25;
#endif
#endif
  // A loop that polls through the pauses would bring the share near 1, far above either bound.
  EXPECT_LT(between.share(), bound);
}

// The requests carry the token, since without it the guard's 403 would hide the 405. Paths that
// answer another method are used, such as /hello, which answers GET.
TEST_F(AgentHttp, MethodsNotBoundOnAPathAre405) {
  EXPECT_EQ(trusted("DELETE", "/download").status, 405);
  EXPECT_EQ(trusted("POST", "/index.html").status, 405);
  EXPECT_EQ(trusted("POST", "/hello").status, 405);
  EXPECT_EQ(trusted("GET", "/download/pause").status, 405);
}

TEST_F(AgentHttp, CorsEchoesAllowedOriginsOnly) {
  const auto preflight = trusted("OPTIONS", "/download",
                                 {"Origin: " + own_origin(), "Access-Control-Request-Method: POST",
                                  "Access-Control-Request-Headers: content-type"});
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.body, "");
  // The exact origin has to come back: browsers reject the wildcard "*" on requests with
  // credentials, which the next header allows.
  EXPECT_EQ(preflight.header("access-control-allow-origin"), own_origin());
  EXPECT_EQ(preflight.header("access-control-allow-credentials"), "true");
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "POST");
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "content-type");
  EXPECT_EQ(preflight.header("vary"),
            "origin, access-control-request-method, access-control-request-headers");

  const auto plain = trusted("GET", "/hello", {"Origin: " + own_origin()});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.header("access-control-allow-origin"), own_origin());
  EXPECT_EQ(plain.header("access-control-allow-credentials"), "true");
  // The allowed methods belong to the preflight alone; a plain answer needs only the origin and
  // credentials headers.
  EXPECT_FALSE(plain.header("access-control-allow-methods").has_value());
  EXPECT_EQ(plain.header("vary"), "origin, access-control-request-method, access-control-request-headers");

  // A preflight of a client that names no origin gets the method and headers mirrored, and still
  // nothing that would let a page read the answer.
  const auto originless =
      trusted("OPTIONS", "/download/remove",
              {"Access-Control-Request-Method: POST", "Access-Control-Request-Headers: x-a"});
  EXPECT_EQ(originless.status, 200);
  EXPECT_EQ(originless.header("access-control-allow-methods"), "POST");
  EXPECT_EQ(originless.header("access-control-allow-headers"), "x-a");
  EXPECT_FALSE(originless.header("access-control-allow-origin").has_value());
  EXPECT_FALSE(originless.header("access-control-allow-credentials").has_value());

  const auto no_origin = trusted("GET", "/hello");
  EXPECT_FALSE(no_origin.has_cors_header());
  // Vary is sent even without an Origin, otherwise a cache could hand this answer, which has no
  // CORS headers, to a later request that names one.
  EXPECT_EQ(no_origin.header("vary"),
            "origin, access-control-request-method, access-control-request-headers");
}

// Each id is a command of the queue's one loop: a list of a million would hold it for minutes
// after its client has gone. The bound is 1,000 ids, above any queue a page shows.
TEST_F(AgentHttp, PauseAndResumeNameABoundedNumberOfIds) {
  // Builds a body with n different ids from 1,000,000 up, with a comma before each but the first:
  // ids(3) gives {"ids":[1000000,1000001,1000002]}.
  const auto ids = [](std::size_t n) {
    std::string body = R"({"ids":[)";
    for (std::size_t i = 0; i < n; ++i) body += (i ? "," : "") + std::to_string(1'000'000 + i);
    return body + "]}";
  };
  for (const std::string path : {"/download/pause", "/download/resume"}) {
    // 1,001 is the smallest count refused and 1,000 the largest accepted, so the two calls pin the
    // bound from both sides. The accepted list names no item and still gets 200, unlike a removal
    // of unknown ids, which gets 500.
    const auto refused = trusted("POST", path, {kJson}, ids(1'001));
    EXPECT_EQ(refused.status, 413) << path;
    EXPECT_EQ(refused.body, "At most 1000 ids in one request") << path;
    EXPECT_EQ(trusted("POST", path, {kJson}, ids(1'000)).status, 200) << path;
  }
}

// The status tells how far an input got: 415 for a body not declared as JSON, 400 for text that is
// not complete JSON, 422 for valid JSON of the wrong shape. A query or path that does not fit gets
// 400.
TEST_F(AgentHttp, InputsThatDoNotFitAreRefusedBeforeTheHandler) {
  struct Case {
    std::string method;
    std::string path;
    std::optional<std::string> content_type;
    std::optional<std::string> body;
    long status;
    std::string text;
  };
  const std::string deser = "Failed to deserialize the JSON body into the target type: ";
  const std::string query = "Failed to deserialize query string: ";
  // Columns count characters from 1 up to where reading stopped. In {"ids":["7"]} the string ends
  // at column 11, where the type error is reported; without the last brace the text ends at column
  // 12 and the cut is reported instead. 9223372036854775808 is one more than an i64 holds, and its
  // last digit is at column 27. A struct may also come as an array of its fields, so [[4,5],[6]]
  // fails only at the second element, at column 8.
  const Case cases[] = {
      {"POST", "/download", "text/plain", R"({"url":"https://a.example/v.mp4"})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/download/pause", std::nullopt, R"({"ids":[1]})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/download/remove", "application/json", R"({"ids":[1)", 400,
       "Failed to parse the request body as JSON: EOF while parsing a list at line 1 column 9"},
      {"POST", "/download/remove", "application/json", R"([[4,5],[6]])", 400,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 8"},
      // A body cut short is refused as such, even after a value that would not fit.
      {"POST", "/download/pause", "application/json", R"({"ids":["7"])", 400,
       "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column 12"},
      {"POST", "/download", "application/json", R"({"url":1} })", 400,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 11"},
      {"POST", "/content/remove", "application/json", R"({"ids":[],"ids":[]})", 422,
       deser + "duplicate field `ids` at line 1 column 15"},
      {"POST", "/download/resume", "application/json", R"({})", 422,
       deser + "missing field `ids` at line 1 column 2"},
      {"POST", "/download/remove", "application/json", R"([])", 422,
       deser + "invalid length 0, expected struct RemoveInput with 1 element at line 1 column 2"},
      {"POST", "/download/pause", "application/json", R"({"ids":["7"]})", 422,
       deser + "ids[0]: invalid type: string \"7\", expected i64 at line 1 column 11"},
      {"POST", "/download/pause", "application/json", R"({"ids":7})", 422,
       deser + "ids: invalid type: integer `7`, expected a sequence at line 1 column 8"},
      {"POST", "/download/pause", "application/json", R"({"ids":[9223372036854775808]})", 422,
       deser + "ids[0]: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
      {"POST", "/download/resume", "application/json", R"("x")", 422,
       deser + "invalid type: string \"x\", expected struct ResumeInput at line 1 column 3"},
      {"POST", "/download", "application/json", R"({"url":"abc"})", 422,
       deser + "url: relative URL without a base: \"abc\" at line 1 column 12"},
      {"POST", "/download", "application/json", R"({"url":1})", 422,
       deser + "url: invalid type: integer `1`, expected a string representing an URL at line 1 column 8"},
      {"GET", "/stream/a.mp4?pd=1", std::nullopt, std::nullopt, 400,
       query + "pd: provided string was not `true` or `false`"},
      {"GET", "/stream/a.mp4?pd=true&pd=false", std::nullopt, std::nullopt, 400,
       query + "duplicate field `pd`"},
      {"POST", "/stream/close?reason=ended", std::nullopt, std::nullopt, 400,
       query + "reason: unknown variant `ended`, expected one of `Ended`, `Error`, `UserExited`"},
      {"GET", "/proxy", std::nullopt, std::nullopt, 400, query + "missing field `url`"},
      {"PUT", "/proxy?url=abc", std::nullopt, std::nullopt, 400,
       query + "url: relative URL without a base: \"abc\""},
      {"GET", "/download/abc", std::nullopt, std::nullopt, 400, "Invalid URL: Cannot parse `abc` to a `i64`"},
      // Path segments are text: escapes that do not decode to UTF-8 are refused before any route.
      {"GET", "/stream/%FF", std::nullopt, std::nullopt, 400, "Invalid URL: Invalid UTF-8 in `file`"},
      {"GET", "/stream/a%C3.mp4?playback-session=x", std::nullopt, std::nullopt, 400,
       "Invalid URL: Invalid UTF-8 in `file`"},
      {"GET", "/%FF", std::nullopt, std::nullopt, 400, "Invalid URL: Invalid UTF-8 in `rest`"},
      {"GET", "/tessaro/%C0%AF", std::nullopt, std::nullopt, 400, "Invalid URL: Invalid UTF-8 in `rest`"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers;
    // With no type given the request goes out with none, because http_call removes the one libcurl
    // would add to a body. The 415 case without a type depends on that.
    if (c.content_type) headers.push_back("Content-Type: " + *c.content_type);
    const auto a = trusted(c.method, c.path, headers, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body.value_or("");
    EXPECT_EQ(a.body, c.text) << c.method << " " << c.path << " " << c.body.value_or("");
    EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8") << c.path;
  }
  // Inputs that fit reach the route: nothing to remove, then an id that names no item.
  EXPECT_EQ(trusted("POST", "/download/remove", {kJson}, R"({"ids":[],"x":{"y":[1]}})").status, 200);
  // The array form gives ids 4 and 5, so the input fits and the 500 comes from the removal itself.
  // The call before it shows that an unknown field is ignored.
  EXPECT_EQ(trusted("POST", "/download/remove", {kJson}, R"([[4,5]])").status, 500);
  // The stream routes answer 404 until they are served.
  EXPECT_EQ(trusted("GET", "/stream/a.mp4").status, 404);
  // The same path with an unknown reason got 400 above, so the query is checked before this 404 is
  // given.
  EXPECT_EQ(trusted("POST", "/stream/close").status, 404);
}

}  // namespace
