// Fetches that pages and links start, against the built agent: a download never reaches this
// machine (its loopback addresses, its other interfaces' addresses, by name or by redirect),
// whatever the page posts, while the loopback port a test opens for its own server still works.

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/every_address_server.hpp"
#include "test_support/interface_hosts.hpp"
#include "test_support/running_agent.hpp"

namespace {

using namespace std::chrono_literals;

const std::string kToken = "e2e-fetch-6f1d2a7c-90b3-4e58-a2c4-7d3e9b1f0a65";
const std::string kUa = "User-Agent: agent Tessaro/" + kToken;
const std::string kJson = "Content-Type: application/json";

TEST(AgentOutsideFetches, ADownloadNeverReachesThisMachine) {
  if (!AGENT_TEST_SETTINGS) GTEST_SKIP() << "the agent fetches from 127.0.0.1 only in test builds";
  test_http::Server media;  // the tests' own server, whose port the test setting opens
  EveryAddressServer local("the secret of a local service");
  const std::string local_url = "http://127.0.0.1:" + std::to_string(local.port()) + "/secret.mp4";
  media.route("/films/a.mp4", test_http::Reply::bytes(std::string(64 * 1024, 'a')));
  media.route("/to-local.mp4", test_http::Reply::redirect(302, local_url));
  RunningAgent agent(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken,
                                        "VANTELO_TEST_PROXY_LOOPBACK=" + std::to_string(media.port())});
  ASSERT_TRUE(agent.spawned());
  const auto port = agent.wait_http_port();
  ASSERT_TRUE(port) << agent.err();
  const auto post = [&](const std::string& url) {
    return http_call(*port, {"POST", "/download", {kUa, kJson}, R"({"url":")" + url + R"("})"}).status;
  };

  const std::string local_port = std::to_string(local.port());
  std::vector<std::string> refused = {local_url, "http://localhost:" + local_port + "/secret.mp4",
                                      "http://[::1]:" + local_port + "/secret.mp4",
                                      "http://0.0.0.0:" + local_port + "/secret.mp4",
                                      media.url("/to-local.mp4")};
  for (const auto& host : interface_hosts())
    refused.push_back("http://" + host + ":" + local_port + "/secret.mp4");
  for (const auto& url : refused) ASSERT_EQ(post(url), 201) << url;
  ASSERT_EQ(post(media.url("/films/a.mp4")), 201);

  // Every item ends; only the one of the tests' own server completes.
  const std::regex status(R"re("status":"([A-Za-z]+)")re");
  std::vector<std::string> statuses;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (true) {
    const auto listed = http_call(*port, {"GET", "/download", {kUa}, std::nullopt}).body;
    statuses.clear();
    for (std::sregex_iterator it(listed.begin(), listed.end(), status), end; it != end; ++it)
      statuses.push_back((*it)[1]);
    const bool ended =
        statuses.size() == refused.size() + 1 &&
        std::ranges::all_of(statuses, [](const auto& s) { return s == "Failed" || s == "Completed"; });
    if (ended) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << listed;
    std::this_thread::sleep_for(50ms);
  }
  for (std::size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(statuses[i], "Failed") << refused[i];
  EXPECT_EQ(statuses.back(), "Completed");
  EXPECT_EQ(local.connections(), 0u);
  const auto asked = media.requests();
  EXPECT_TRUE(std::ranges::any_of(asked, [](const auto& r) { return r.path == "/to-local.mp4"; }))
      << "the redirect was judged on where it led";
}

}  // namespace
