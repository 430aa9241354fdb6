// What a foreign page, or a page of another name that resolves to this machine, gets from the
// built agent: the server answers only Host values that name itself, the subtitle proxy relays
// nothing that could run as the agent's page and fetches nothing from this machine or its link,
// and a flood of WebSocket Pings ends the connection instead of filling the memory.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"
#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/listening_agent.hpp"
#include "test_support/raw_client.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/ws_client.hpp"
#include "url/url.hpp"

namespace {

using namespace std::chrono_literals;

// The same string goes to the agent in VANTELO_DEV_TOKEN and into the User-Agent of the requests,
// so both sides change together.
const std::string kToken = "e2e-9b2e6f14-3d7a-4c85-a0f2-6e1b9d4c7a38";
// Must stay below kToken: globals of one file are initialised in the order they are written. It is
// a whole header line without its line end, which the callers add where they need it.
const std::string kUa = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Tessaro/" + kToken;

// The token is appended after the caller's entries. The agent may still be starting on return, so
// the tests check spawned() and wait for the port before the first request.
std::unique_ptr<RunningAgent> start_agent(std::vector<std::string> env = {}) {
  env.push_back("VANTELO_DEV_TOKEN=" + kToken);
  return std::make_unique<RunningAgent>(AGENT_EXECUTABLE, std::move(env));
}

std::string proxy_path(const std::string& upstream) {
  return "/proxy?" + url::form_urlencoded_serialize({{"url", upstream}});
}

// One request with exactly these header lines after the request line, on its own connection.
std::string raw_exchange(std::uint16_t port, const std::string& target,
                         const std::vector<std::string>& lines) {
  // A raw connection sends the lines as given, so a case can leave out Host, repeat it or misspell
  // it.
  RawClient client(port);
  std::string request = "GET " + target + " HTTP/1.1\r\n";
  for (const auto& line : lines) request += line + "\r\n";
  // Connection: close asks the server to hang up after its answer, which is what the read below
  // waits for, up to 20 seconds.
  client.send(request + "Connection: close\r\n\r\n");
  return client.read_until_close(20s);
}

TEST(AgentHostCheck, AnswersOnlyTheHostsThatNameItselfOnItsOwnPort) {
  auto agent = start_agent();
  ASSERT_TRUE(agent->spawned());
  const auto port = agent->wait_http_port();
  ASSERT_TRUE(port) << agent->err();
  const std::string p = std::to_string(*port);
  const std::string tls_host(build_settings::kLocalTlsHost);
  struct Case {
    std::vector<std::string> host_lines;
    int status;
  };
  // The near misses vary one thing each. With port 8080 the wrong port is 8079 and the padded one
  // is 08080, the same number in another spelling. The choice of 2 for port 1 avoids port 0. The
  // last two cases send no Host line at all, and a good one followed by a foreign one.
  const Case cases[] = {
      {{"Host: 127.0.0.1:" + p}, 200},
      {{"Host: localhost:" + p}, 200},
      {{"Host: LocalHost:" + p}, 200},
      {{"Host: [::1]:" + p}, 200},
      {{"Host: " + tls_host + ":" + p}, 200},
      // A name of someone else's that resolves here, and near misses of the own names.
      {{"Host: rebind.evil.example:" + p}, 403},
      {{"Host: localhost.evil.example:" + p}, 403},
      {{"Host: localhost.:" + p}, 403},
      {{"Host: 127.0.0.2:" + p}, 403},
      {{"Host: [::ffff:127.0.0.1]:" + p}, 403},
      {{"Host: 127.0.0.1"}, 403},
      {{"Host: localhost"}, 403},
      {{"Host: localhost:" + std::to_string(*port == 1 ? 2 : *port - 1)}, 403},
      {{"Host: localhost:0" + p}, 403},
      {{"Host: "}, 403},
      {{}, 403},
      {{"Host: localhost:" + p, "Host: rebind.evil.example:" + p}, 403},
  };
  for (const auto& c : cases) {
    // The last line is the telling one where there are two: it names the foreign host.
    const std::string shown = c.host_lines.empty() ? "(no Host)" : c.host_lines.back();
    for (const std::string target : {"/hello", "/download", "/ws/event"}) {
      auto lines = c.host_lines;
      lines.push_back(kUa);
      const std::string answer = raw_exchange(*port, target, lines);
      if (c.status == 200) {
        // A plain GET need not succeed on all three targets, so only the refusal is ruled out
        // here; the exact answer is checked on /hello below.
        EXPECT_NE(status_of(answer), 403) << shown << " " << target;
      } else {
        EXPECT_EQ(status_of(answer), 403) << shown << " " << target;
        EXPECT_EQ(body_of(answer), "") << shown << " " << target;
        // Without such a header a browser keeps the answer from scripts of other origins.
        EXPECT_EQ(answer.find("access-control-"), std::string::npos) << answer;
      }
    }
    if (c.status == 200) {
      auto lines = c.host_lines;
      lines.push_back(kUa);
      EXPECT_EQ(body_of(raw_exchange(*port, "/hello", lines)), "Hello, World!") << shown;
    }
  }
  // The WebSocket channel with a foreign name beside its own: no upgrade.
  WsTestClient ws(*port);
  EXPECT_EQ(ws.upgrade("/ws/event", "Host: rebind.evil.example:" + p + "\r\n" + kUa + "\r\n"), 403);
}

// The proxy with the test setting that lets it fetch from one loopback port: the port of the
// `pages` server. Every other loopback server stays out of its reach.
class AgentProxy : public testing::Test {
 protected:
  // Both servers start before the agent, because the agent is told the port of pages_ in its
  // environment and the redirects need the port of secret_.
  static void SetUpTestSuite() {
    pages_ = new test_http::Server();
    secret_ = new test_http::Server();
    secret_->route("/secret", test_http::Reply::text(200, "the other service's secret"));
    const std::string secret_port = std::to_string(secret_->port());
    // Headers that would act on the agent's own origin, or loosen its policy, if they were
    // relayed; expect_never_a_page looks for each of them.
    pages_->route("/page.html", test_http::Reply::text(200, "<script>parent.postMessage(1)</script>")
                                    .header("Content-Type", "text/html")
                                    .header("Set-Cookie", "session=foreign; Path=/")
                                    .header("Set-Cookie2", "old=1")
                                    .header("Clear-Site-Data", "\"*\"")
                                    .header("X-Content-Type-Options", "sniff-away")
                                    .header("Content-Security-Policy", "default-src *"));
    pages_->route("/subs/a.srt", test_http::Reply::text(200, "1\n00:00:01,000 --> 00:00:02,000\nHi\n")
                                     .header("Set-Cookie", "session=foreign"));
    pages_->route("/gone.smi", test_http::Reply::text(404, "gone").header("Set-Cookie", "session=foreign"));
    // The first hop of these redirects is on the allowed port, so a check of the requested address
    // alone would let them through; the target of the redirect has to be checked too.
    pages_->route("/to-secret", test_http::Reply::redirect(302, secret_->url("/secret")));
    pages_->route("/to-secret-by-name",
                  test_http::Reply::redirect(302, "http://localhost:" + secret_port + "/secret"));
    pages_->route("/to-secret-unspecified",
                  test_http::Reply::redirect(307, "http://0.0.0.0:" + secret_port + "/secret"));
    pages_->route("/to-metadata",
                  test_http::Reply::redirect(302, "http://169.254.169.254/latest/meta-data/"));
    // Leaves the suite without an agent; SetUp then skips each test, so port_ is not used while it
    // is 0.
    if (!AGENT_TEST_SETTINGS) return;
    ASSERT_NO_FATAL_FAILURE(test_support::start_listening(
        AGENT_EXECUTABLE,
        {"VANTELO_TEST_PROXY_LOOPBACK=" + std::to_string(pages_->port()), "VANTELO_DEV_TOKEN=" + kToken},
        agent_, port_));
  }
  // The agent goes first, so it is not left running against servers that are gone. The reset does
  // nothing if no agent was started.
  static void TearDownTestSuite() {
    agent_.reset();
    delete secret_;
    delete pages_;
  }
  void SetUp() override {
    if (!AGENT_TEST_SETTINGS) GTEST_SKIP() << "the loopback test setting needs a test build";
  }

  static HttpAnswer proxy(const std::string& upstream, std::vector<std::string> headers = {}) {
    headers.push_back(kUa);
    return http_call(port_, {"GET", proxy_path(upstream), std::move(headers), std::nullopt});
  }
  static void expect_never_a_page(const HttpAnswer& a, const std::string& what) {
    EXPECT_EQ(a.header("x-content-type-options"), "nosniff") << what;
    EXPECT_EQ(a.header("content-security-policy"), "sandbox") << what;
    for (const char* name : {"set-cookie", "set-cookie2", "clear-site-data"})
      EXPECT_FALSE(a.header(name)) << what << ": " << name;
    // Counts the policies, since a relayed "default-src *" beside the agent's "sandbox" could go
    // unseen in a lookup by name; each match adds 1.
    std::size_t policies = 0;
    for (const auto& [name, value] : a.headers) policies += name == "content-security-policy";
    EXPECT_EQ(policies, 1u) << what;
  }

  // Shared by all tests of the suite, so request counts carry over from one test to the next.
  static inline test_http::Server* pages_ = nullptr;
  static inline test_http::Server* secret_ = nullptr;
  static inline std::unique_ptr<RunningAgent> agent_;
  static inline std::uint16_t port_ = 0;
};

TEST_F(AgentProxy, EveryAnswerIsMarkedAsNoPageAndSetsNoCookie) {
  auto a = proxy(pages_->url("/page.html"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<script>parent.postMessage(1)</script>") << "relayed, but never run as a page";
  expect_never_a_page(a, "html page");

  a = proxy(pages_->url("/subs/a.srt"));
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.body.starts_with("WEBVTT")) << a.body;
  expect_never_a_page(a, "converted file");

  a = proxy(pages_->url("/gone.smi"));
  EXPECT_EQ(a.status, 404);
  expect_never_a_page(a, "upstream error");

  // The port of secret_ is not the allowed one, so this is a failure of the proxy itself and not
  // an upstream's error.
  a = proxy(secret_->url("/secret"));
  EXPECT_EQ(a.status, 500);
  expect_never_a_page(a, "failure");

  a = http_call(port_, {"GET", "/proxy?nourl=1", {kUa}, std::nullopt});
  EXPECT_EQ(a.status, 400);
  expect_never_a_page(a, "bad query");
}

TEST_F(AgentProxy, RefusesToServeAPageOrAFrame) {
  // Earlier tests may have fetched from pages_ already, so the check below compares with this
  // count and not with zero.
  const std::size_t before = pages_->request_count();
  // The capitalised value checks that the comparison ignores case.
  for (const std::string dest : {"document", "iframe", "frame", "Document"}) {
    const auto a = proxy(pages_->url("/page.html"), {"Sec-Fetch-Dest: " + dest});
    EXPECT_EQ(a.status, 403) << dest;
    EXPECT_EQ(a.body, "") << dest;
    expect_never_a_page(a, dest);
  }
  EXPECT_EQ(pages_->request_count(), before) << "nothing was fetched for them";
  for (const std::string dest : {"track", "empty", "script"}) {
    const auto a = proxy(pages_->url("/subs/a.srt"), {"Sec-Fetch-Dest: " + dest});
    EXPECT_EQ(a.status, 200) << dest;
  }
}

TEST_F(AgentProxy, FetchesNothingFromAnotherLoopbackServerOrTheLink) {
  const std::string secret_port = std::to_string(secret_->port());
  // The loop deduces one element type from the braces, so plain literals are wrapped in
  // std::string.
  for (const std::string& upstream :
       {secret_->url("/secret"), "http://localhost:" + secret_port + "/secret",
        "http://0.0.0.0:" + secret_port + "/secret", "http://[::1]:" + secret_port + "/secret",
        "http://[::ffff:127.0.0.1]:" + secret_port + "/secret", "http://127.1.2.3:" + secret_port + "/secret",
        pages_->url("/to-secret"), pages_->url("/to-secret-by-name"), pages_->url("/to-secret-unspecified"),
        pages_->url("/to-metadata"), std::string("http://169.254.169.254/latest/meta-data/"),
        std::string("http://[fe80::1]/")}) {
    const auto a = proxy(upstream);
    EXPECT_EQ(a.status, 500) << upstream;
    // The word is in the other service's body and also in the path /secret, so an error text
    // quoting that address would fail here as well.
    EXPECT_EQ(a.body.find("secret"), std::string::npos) << upstream;
  }
  // Zero also covers the redirects: not even a request whose answer was then dropped may arrive.
  EXPECT_EQ(secret_->request_count(), 0u);
  EXPECT_EQ(proxy(pages_->url("/subs/a.srt")).status, 200) << "the allowed port still serves";
}

// Without the test setting, as in a released agent: no loopback server at all.
TEST(AgentProxyWithoutTestSetting, FetchesFromNoLoopbackServer) {
  test_http::Server local;
  local.route("/subs/a.srt", test_http::Reply::text(200, "1\n00:00:01,000 --> 00:00:02,000\nsecret\n"));
  // No VANTELO_TEST_PROXY_LOOPBACK is passed here, unlike in the AgentProxy suite.
  auto agent = start_agent();
  ASSERT_TRUE(agent->spawned());
  const auto port = agent->wait_http_port();
  ASSERT_TRUE(port) << agent->err();
  const std::string local_port = std::to_string(local.port());
  for (const std::string& upstream :
       {local.url("/subs/a.srt"), "http://localhost:" + local_port + "/subs/a.srt",
        "http://0.0.0.0:" + local_port + "/subs/a.srt"}) {
    const auto a = http_call(*port, {"GET", proxy_path(upstream), {kUa}, std::nullopt});
    EXPECT_EQ(a.status, 500) << upstream;
    EXPECT_EQ(a.body.find("secret"), std::string::npos) << upstream;
  }
  EXPECT_EQ(local.request_count(), 0u);
}

// Resident memory of the process in KiB.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of the label; stol passes over the blanks and stops at the unit, so
    // "VmRSS:   20480 kB" gives 20480.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(AgentWebSocket, APingFloodEndsTheConnectionAndLeavesTheMemoryWhereItWas) {
  auto agent = start_agent();
  ASSERT_TRUE(agent->spawned());
  const auto port = agent->wait_http_port();
  ASSERT_TRUE(port) << agent->err();
  const std::string upgrade_lines = kUa + "\r\n";
  {
    // A page that sends a few Pings and reads on is served as before.
    WsTestClient page(*port);
    ASSERT_EQ(page.upgrade("/ws/event", upgrade_lines), 101);
    EXPECT_TRUE(page.send_pings(16, "still here"));
    EXPECT_TRUE(page.send_text("hello"));
    EXPECT_FALSE(page.closed_by_peer(1s));
  }
  // Taken after one channel has been served, so what the agent allocates on first use is not
  // counted against the flood.
  const long before = resident_kib(agent->pid());
  ASSERT_GT(before, 0);

  WsTestClient flood(*port);
  ASSERT_EQ(flood.upgrade("/ws/event", upgrade_lines), 101);
  // 125 bytes is the largest payload a control frame may have. A million of them is about 122,000
  // KiB, well above the 32,768 KiB of growth allowed below, so keeping them or their replies would
  // show.
  EXPECT_FALSE(flood.send_pings(1'000'000, std::string(125, 'p'))) << "the agent took a million Pings";
  EXPECT_TRUE(flood.closed_by_peer(20s));

  const long after = resident_kib(agent->pid());
  EXPECT_LT(after - before, 32 * 1024)
      << "resident memory went from " << before << " KiB to " << after << " KiB";
  // The agent goes on serving pages and their event channels.
  EXPECT_EQ(http_call(*port, {"GET", "/hello", {kUa}, std::nullopt}).body, "Hello, World!");
  // A new connection, as the flooded one has ended; it shows that only that connection was given
  // up.
  WsTestClient next(*port);
  EXPECT_EQ(next.upgrade("/ws/event", upgrade_lines), 101);
}

}  // namespace
