/*
 * Builds requests in memory and asserts which of them guard_admits and host_admitted let through;
 * no server is started. The guard tables hold Case rows, which request() turns into an
 * http_server::Request that is judged with the token and the origins allowed for two ports. The
 * first table carries the token in the User-Agent, the second keeps the plain engine agent and
 * puts the token elsewhere, and a third test empties the token. The host test feeds Host fields to
 * host_admitted with the names own_hosts gives for one port. The tests share only constants, so
 * they can run in any order.
 */
#include "agent_backend/request_guard.hpp"

#include <gtest/gtest.h>

#include "agent_backend/cors.hpp"
#include "build_settings/build_settings.hpp"
#include "test_support/user_agent.hpp"

namespace agent_backend {
namespace {

// Its letters are lower case on purpose: one row sends the same digits in capitals and must be
// refused, which pins a case-sensitive comparison.
constexpr std::string_view kToken = "0b6b3c1e-58a4-4d6a-9a4e-3f0e2c9d7a11";
const std::string kEngineUa(test_support::kEngineUserAgent);
// kToken is constexpr and therefore ready before this dynamic initialisation runs.
const std::string kTrustedUa = test_support::trusted_user_agent(kToken);

// One row of a guard table. The headers are a vector of pairs, not a map, so a row can repeat a
// field and fix the order in which its fields are added.
struct Case {
  std::string name;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  bool admitted;
  // Last and with a default, so that rows for GET leave it out and only the OPTIONS rows spell it.
  std::string method = "GET";
};

// Fields are added one by one in the row's order, which the row with two User-Agent fields depends
// on: the trusted one comes first and decides. No Host field is set, because guard_admits is
// tested here apart from the host check.
http_server::Request request(const Case& c) {
  http_server::Request req;
  req.method = c.method;
  req.target = c.path;
  for (const auto& [n, v] : c.headers) req.headers.add(n, v);
  return req;
}

TEST(RequestGuard, KeepsOutForeignPagesAndProcessesWithoutTheToken) {
  const auto origins = allowed_origins_for(5225, 5226);
  const std::string own = "http://localhost:5225";
  const Case cases[] = {
      // The agent's own web view.
      {"own page", "/download", {{"User-Agent", kTrustedUa}}, true},
      {"own page, same origin", "/download", {{"User-Agent", kTrustedUa}, {"Origin", own}}, true},
      {"own WebSocket",
       "/ws/event",
       {{"User-Agent", kTrustedUa}, {"Origin", own}, {"Sec-Fetch-Dest", "websocket"}},
       true},
      {"token in the middle", "/hello", {{"User-Agent", "x " + std::string(kToken) + " y"}}, true},
      {"only the first User-Agent counts",
       "/hello",
       {{"User-Agent", kTrustedUa}, {"User-Agent", "curl/7.88"}},
       true},
      {"tab in the User-Agent", "/hello", {{"User-Agent", "a\t" + kTrustedUa}}, true},
      // Foreign pages in a browser of the same engine.
      {"engine prefix with Sec-Fetch-Dest",
       "/download",
       {{"User-Agent", kEngineUa}, {"Sec-Fetch-Dest", "empty"}},
       false},
      {"engine prefix, foreign origin",
       "/content",
       {{"User-Agent", kEngineUa}, {"Sec-Fetch-Dest", "empty"}, {"Origin", "https://evil.example"}},
       false},
      {"engine prefix on /ws/",
       "/ws/event",
       {{"User-Agent", kEngineUa}, {"Origin", "https://evil.example"}},
       false},
      {"foreign origin even with the token",
       "/download",
       {{"User-Agent", kTrustedUa}, {"Origin", "https://evil.example"}},
       false},
      {"opaque origin", "/download", {{"User-Agent", kTrustedUa}, {"Origin", "null"}}, false},
      {"own origin on another port",
       "/download",
       {{"User-Agent", kTrustedUa}, {"Origin", "http://localhost:1"}},
       false},
      // Local processes without the token.
      {"no User-Agent", "/hello", {}, false},
      {"no User-Agent on /ws/", "/ws/event", {}, false},
      {"no User-Agent on /", "/", {}, false},
      {"plain client", "/download", {{"User-Agent", "curl/7.88.1"}}, false},
      {"trusted text without its token", "/download", {{"User-Agent", kEngineUa + " Tessaro/"}}, false},
      {"token in another case",
       "/download",
       {{"User-Agent", "Tessaro/0B6B3C1E-58A4-4D6A-9A4E-3F0E2C9D7A11"}},
       false},
      {"/ws/ without the token", "/ws/event", {{"User-Agent", "curl/7.88.1"}}, false},
      {"/ws/ spelled around", "/ws/../download", {{"User-Agent", "curl/7.88.1"}}, false},
      {"own origin forged, no token",
       "/ws/event",
       {{"User-Agent", kEngineUa}, {"Origin", own}, {"Sec-Fetch-Dest", "websocket"}},
       false},
      {"control byte in the User-Agent", "/hello", {{"User-Agent", kTrustedUa + "\x01"}}, false},
      {"non-ASCII User-Agent", "/hello", {{"User-Agent", kTrustedUa + "\xc3\xa9"}}, false},
  };
  for (const auto& c : cases) {
    // The row's name is the only thing in a failure message that tells which request was
    // misjudged.
    EXPECT_EQ(guard_admits(request(c), kToken, origins), c.admitted) << c.name;
  }
}

// What the web view sends on its own carries its plain user agent: the agent's pages offer the
// token as their WebSocket's subprotocol, their service worker names it in a field of its own, and
// a CORS preflight carries neither.
TEST(RequestGuard, TheTokenOutsideTheUserAgentAndOwnPreflightsPass) {
  const auto origins = allowed_origins_for(5225, 5226);
  const std::string own = "http://localhost:5225";
  // The subprotocol is this prefix and the token as one word. The table refuses the token alone,
  // the word with one more character, and the prefix with a capital.
  const std::string offered = "tessaro." + std::string(kToken);
  // Fields of a WebSocket upgrade. They are kept apart from the rows because an offered
  // subprotocol counts only together with them, as the row without an upgrade shows.
  const std::vector<std::pair<std::string, std::string>> upgrade = {
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  // Starts from the plain engine agent, so whatever admits a row must come from its extra fields.
  // Passing false leaves out the upgrade fields, for ordinary fetches and preflights.
  const auto with = [&](std::vector<std::pair<std::string, std::string>> extra, bool upgrading = true) {
    std::vector<std::pair<std::string, std::string>> headers = {{"User-Agent", kEngineUa}};
    if (upgrading) headers.insert(headers.end(), upgrade.begin(), upgrade.end());
    headers.insert(headers.end(), extra.begin(), extra.end());
    return headers;
  };
  // A std::string copy, since the rows append to the token and cut it; substr(1) leaves 35 of its
  // 36 characters.
  const std::string token(kToken);
  // Subprotocols are compared item by item after the spaces around the commas are dropped, so
  // "chat , " + offered + ",x" passes. The Tessaro-Token value is compared as it stands, and one
  // trailing space refuses it. A preflight needs three things at once: the OPTIONS method, an own
  // Origin and Access-Control-Request-Method. Rows that lack one of them are refused.
  const Case cases[] = {
      {"own event channel", "/ws/event", with({{"Origin", own}, {"Sec-WebSocket-Protocol", offered}}), true},
      {"among other subprotocols", "/ws/event",
       with({{"Sec-WebSocket-Protocol", "chat , " + offered + ",x"}}), true},
      {"in a second field", "/ws/event",
       with({{"Sec-WebSocket-Protocol", "chat"}, {"Sec-WebSocket-Protocol", offered}}), true},
      {"upgrade of a foreign origin", "/ws/event",
       with({{"Origin", "https://evil.example"}, {"Sec-WebSocket-Protocol", offered}}), false},
      {"upgrade without a subprotocol", "/ws/event", with({{"Origin", own}}), false},
      {"the bare token", "/ws/event", with({{"Sec-WebSocket-Protocol", token}}), false},
      {"a longer subprotocol", "/ws/event", with({{"Sec-WebSocket-Protocol", offered + "0"}}), false},
      {"subprotocol in another case", "/ws/event", with({{"Sec-WebSocket-Protocol", "Tessaro." + token}}),
       false},
      {"subprotocol without an upgrade", "/download", with({{"Sec-WebSocket-Protocol", offered}}, false),
       false},
      {"service worker's fetch", "/stream/a.mp4", with({{"Tessaro-Token", token}}, false), true},
      {"its field in another case", "/stream/a.mp4", with({{"tessaro-token", token}}, false), true},
      {"service worker of a foreign origin", "/stream/a.mp4",
       with({{"Origin", "https://evil.example"}, {"Tessaro-Token", token}}, false), false},
      {"the field with more", "/download", with({{"Tessaro-Token", token + " "}}, false), false},
      {"the field with less", "/download", with({{"Tessaro-Token", token.substr(1)}}, false), false},
      {"own preflight", "/download",
       with({{"Origin", own}, {"Access-Control-Request-Method", "POST"}}, false), true, "OPTIONS"},
      {"preflight of a foreign origin", "/download",
       with({{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}}, false), false,
       "OPTIONS"},
      {"preflight without an origin", "/download", with({{"Access-Control-Request-Method", "POST"}}, false),
       false, "OPTIONS"},
      {"OPTIONS that asks for nothing", "/download", with({{"Origin", own}}, false), false, "OPTIONS"},
      {"GET that looks like a preflight", "/download",
       with({{"Origin", own}, {"Access-Control-Request-Method", "GET"}}, false), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard_admits(request(c), kToken, origins), c.admitted) << c.name;
  }
}

// An empty token lifts only the token condition. The User-Agent must still be present and a
// foreign Origin is still refused.
TEST(RequestGuard, AnEmptyTokenAdmitsEveryWellFormedRequestOfAnOwnOrigin) {
  const auto origins = allowed_origins_for(5225, 5226);
  // The admitted member has to be filled to build the Case, but request() doesn't read it; the
  // macro states the expectation.
  EXPECT_TRUE(guard_admits(request({"", "/", {{"User-Agent", "curl/7.88.1"}}, true}), "", origins));
  EXPECT_FALSE(guard_admits(request({"", "/", {}, false}), "", origins));
  EXPECT_FALSE(guard_admits(
      request({"", "/", {{"User-Agent", "x"}, {"Origin", "https://evil.example"}}, false}), "", origins));
}

TEST(HostCheck, AdmitsOnlyTheNamesOfTheLoopbackServerWithItsOwnPort) {
  const auto hosts = own_hosts(5225);
  // The name comes from the build settings, so the rows made from it follow a build that uses
  // another name.
  const std::string tls_host(build_settings::kLocalTlsHost);
  struct HostCase {
    std::vector<std::string> hosts;  // the Host fields of the request
    bool admitted;
  };
  // Name and port must match as a whole, with case ignored in the name. localhost:52250 begins
  // with an allowed value and localhost:05225 has the same number as port, yet both are refused,
  // so neither a prefix test nor a numeric comparison of ports would pass. A missing port is
  // refused too. There must be exactly one Host field: even two equal ones fail.
  const HostCase cases[] = {
      {{"127.0.0.1:5225"}, true},
      {{"localhost:5225"}, true},
      {{"LOCALHOST:5225"}, true},
      {{"[::1]:5225"}, true},
      {{tls_host + ":5225"}, true},
      {{"rebind.evil.example:5225"}, false},
      {{tls_host + ".evil.example:5225"}, false},
      {{"evil." + tls_host + ":5225"}, false},
      {{"localhost:5226"}, false},
      {{"localhost:52250"}, false},
      {{"localhost:05225"}, false},
      {{"localhost"}, false},
      {{"127.0.0.1"}, false},
      {{"[::1]"}, false},
      {{"::1:5225"}, false},
      {{"localhost.:5225"}, false},
      {{" localhost:5225"}, false},
      {{"localhost:5225/"}, false},
      {{"user@localhost:5225"}, false},
      {{""}, false},
      {{}, false},
      {{"localhost:5225", "localhost:5225"}, false},
      {{"localhost:5225", "rebind.evil.example:5225"}, false},
  };
  for (const auto& c : cases) {
    http_server::Request req;
    for (const auto& host : c.hosts) req.headers.add("Host", host);
    // back() on an empty vector is undefined, hence the placeholder for the row without a Host
    // field. The field count in the message tells a doubled host from a single one.
    const std::string shown = c.hosts.empty() ? "(none)" : c.hosts.back();
    EXPECT_EQ(host_admitted(req, hosts), c.admitted) << shown << " (" << c.hosts.size() << " fields)";
  }
  // One request is judged against the lists of two ports: 52134 passes with its own list and fails
  // with that of 5225. The lower-case field name shows that Host is found whatever its case.
  http_server::Request presence;
  presence.headers.add("host", tls_host + ":52134");
  EXPECT_TRUE(host_admitted(presence, own_hosts(52134)));
  EXPECT_FALSE(host_admitted(presence, hosts));
}

}  // namespace
}  // namespace agent_backend
