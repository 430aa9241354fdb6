// Starts the built agent as a separate process without a display: what it maps, and how a signal
// stops it.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/listening_agent.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/spawn.hpp"
#include "test_support/user_agent.hpp"
#include "url/url.hpp"

namespace {

using namespace std::chrono_literals;

// The lines of the process's memory map that name one of `names`; fails the test when the map
// cannot be read (it always names the C library).
std::string mappings_naming(pid_t pid, std::initializer_list<const char*> names) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string found;
  bool maps_libc = false;
  for (std::string line; std::getline(maps, line);) {
    maps_libc = maps_libc || line.find("/libc.so") != std::string::npos;
    for (const char* name : names) {
      if (line.find(name) != std::string::npos) found += line + "\n";
    }
  }
  EXPECT_TRUE(maps_libc) << "the mappings of the agent were not read";
  return found;
}

class ExitSignal : public testing::TestWithParam<int> {};

TEST_P(ExitSignal, StopsCleanlyWithExitCodeZeroAndWritesNoLogLines) {
  RunningAgent agent(AGENT_EXECUTABLE);
  ASSERT_TRUE(agent.spawned());
  ASSERT_TRUE(agent.wait_ready()) << "stderr: " << agent.err();

  ASSERT_EQ(::kill(agent.pid(), GetParam()), 0);
  const auto status = agent.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running after the signal";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "stderr: " << agent.err();
  // Nothing reaches WARN on a clean run; the agent's own INFO records are never written.
  EXPECT_EQ(agent.out(), "");
}

INSTANTIATE_TEST_SUITE_P(AgentProcess, ExitSignal, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? std::string("Sigterm") : std::string("Sigint");
                         });

// The window's libraries (GTK, the web engine and its script engine) and the agent's own window
// module are loaded only for a window: the backend alone maps none of them.
TEST(AgentProcess, WithoutADisplayMapsNoneOfTheWindowsLibraries) {
  RunningAgent agent(AGENT_EXECUTABLE);
  ASSERT_TRUE(agent.spawned());
  ASSERT_TRUE(agent.wait_http_port()) << "stderr: " << agent.err();

  EXPECT_EQ(mappings_naming(agent.pid(),
                            {"libgtk-", "libgdk-", "libwebkit2gtk", "libjavascriptcoregtk", "window-module"}),
            "");
}

// The libraries the dynamic loader maps before the program runs, one a line, as it lists them.
std::string loaded_at_start(const std::string& program) {
  const auto listing = std::filesystem::path(testing::TempDir()) / "loaded-at-start.txt";
  const pid_t child =
      test_support::spawn(program, {},
                          {.env = test_support::environment_after({"LD_TRACE_LOADED_OBJECTS=1"}),
                           .stdout_file = listing.string()});
  int status = -1;
  if (child > 0) ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::ifstream in(listing);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The HTTP client library (and the TLS, Kerberos, LDAP and SSH libraries it brings) is not one
// the program starts with: the agent loads it once its servers are up, before any fetch needs it,
// and fetches with it.
TEST(AgentProcess, LoadsTheHttpClientLibraryAfterItsStartWithoutWaitingForAFetch) {
  const auto at_start = loaded_at_start(AGENT_EXECUTABLE);
  EXPECT_NE(at_start.find("libc.so"), std::string::npos) << at_start;
  EXPECT_EQ(at_start.find("libcurl"), std::string::npos) << at_start;

  const std::string token = "e2e-5d2b8e71-0c4a-4f96-b3e8-91a7c6d2f054";
  const std::string trusted_ua = test_support::trusted_user_agent_line(token);
  std::unique_ptr<RunningAgent> agent;
  std::uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(test_support::start_listening(
      AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + token, "VANTELO_TEST_PROXY_LOOPBACK=any"}, agent, port));
  EXPECT_EQ(http_call(port, {"GET", "/hello", {trusted_ua}, std::nullopt}).body, "Hello, World!");
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (mappings_naming(agent->pid(), {"libcurl"}).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_NE(mappings_naming(agent->pid(), {"libcurl"}), "") << "not loaded without a fetch";

  if (!AGENT_TEST_SETTINGS) GTEST_SKIP() << "the proxy fetches from 127.0.0.1 only in test builds";
  test_http::Server files;
  files.route("/subs/movie.vtt", test_http::Reply::text(200, "WEBVTT\n\nfetched\n"));
  const auto fetched =
      http_call(port, {"GET",
                       "/proxy?" + url::form_urlencoded_serialize({{"url", files.url("/subs/movie.vtt")}}),
                       {trusted_ua},
                       std::nullopt});
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, "WEBVTT\n\nfetched\n");
}

// GIO and the libraries only it needs are loaded when a link or a file is first handed to the
// system: neither the start nor a request loads them.
TEST(AgentProcess, AStartAndARequestLoadNoneOfGio) {
  const std::string token = "e2e-5d0f7c2a-91b3-4e68-a4d2-6c8e1f3b9a07";
  RunningAgent agent(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + token});
  ASSERT_TRUE(agent.spawned());
  const auto port = agent.wait_http_port();
  ASSERT_TRUE(port) << "stderr: " << agent.err();
  const auto hello = http_call(*port, {"GET", "/hello", {test_support::trusted_user_agent_line(token)}});
  ASSERT_TRUE(hello.ok);
  EXPECT_EQ(hello.status, 200);

  EXPECT_EQ(mappings_naming(agent.pid(), {"libgio-2.0", "libgobject-2.0", "libgmodule-2.0", "libmount",
                                          "libblkid", "libselinux"}),
            "");
}

}  // namespace
