// The main UI's browser tests against the built agent: the agent runs headless with a token of
// the test's, and chromium (driven by the pages' own test runner) loads the pages from its local
// server with the user agent that carries the token.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_support/remote_host.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/user_agent.hpp"

namespace {

const std::string kToken = "e2e-main-ui-7c1d9e2a-4b6f-4e0a-9d3c-8f2a1b5e6c70";
const std::string kUserAgent = test_support::trusted_user_agent(kToken);
const std::filesystem::path kUiDir = AGENT_UI_DIR;

// The single-quoted shell word of a text of ours.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A loopback port that was free a moment ago, for a server that another process starts.
std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

std::string missing_part() {
  if (!AGENT_UI_PAGES_EMBEDDED) return "the pages were not built before configuring (./dev test builds them)";
  if (!std::filesystem::exists(kUiDir / "node_modules/playwright-core"))
    return "node_modules missing (./dev setup)";
  if (!std::filesystem::exists("/usr/bin/chromium")) return "chromium missing (./dev setup)";
  if (std::system("command -v node >/dev/null 2>&1") != 0) return "node missing";
  return "";
}

TEST(MainUiInBrowser, PagesWorkAgainstTheRunningAgent) {
  if (const auto missing = missing_part(); !missing.empty()) GTEST_SKIP() << missing;
  // The pages' media server listens on loopback and is reached through another host, which
  // every build may fetch from.
  auto remote = test_support::RemoteHost::make();
  if (!remote) GTEST_SKIP() << remote.error();
  const auto media_port = free_loopback_port();
  ASSERT_NE(media_port, 0);
  (*remote)->forward(media_port);
  RunningAgent agent(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken});
  ASSERT_TRUE(agent.spawned());
  const auto port = agent.wait_http_port();
  ASSERT_TRUE(port.has_value()) << agent.err();

  const std::string env =
      "AGENT_UI_BASE_URL=" + quoted("http://localhost:" + std::to_string(*port)) +
      " AGENT_UI_USER_AGENT=" + quoted(kUserAgent) + " AGENT_LOCAL_TLS_HOST=" + quoted(AGENT_LOCAL_TLS_HOST) +
      " AGENT_FALLBACK_PORT_MASK=" + quoted(AGENT_FALLBACK_PORT_MASK) +
      " AGENT_APP_LINK_HOST=" + quoted(AGENT_APP_LINK_HOST) +
      " AGENT_SERVICE_APP_HOST=" + quoted(AGENT_SERVICE_APP_HOST) +
      " AGENT_SERVICE_API_HOST=" + quoted(AGENT_SERVICE_API_HOST) +
      " AGENT_UI_MEDIA_PORT=" + std::to_string(media_port) +
      " AGENT_UI_MEDIA_ORIGIN=" + quoted("http://" + (*remote)->address() + ":" + std::to_string(media_port));
  const std::string command =
      "cd " + quoted((kUiDir / "main").string()) + " && " + env +
      " node --test --test-concurrency=1 --test-force-exit --test-reporter=tap test/browser/";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "the browser tests ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the agent's errors:\n" << agent.err();
}

}  // namespace
