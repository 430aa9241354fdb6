// Starts the built agent as a separate process without a display: what it maps, and how a signal
// stops it.

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/user_agent.hpp"

namespace {

const std::string kToken = "e2e-5d0f7c2a-91b3-4e68-a4d2-6c8e1f3b9a07";

// The lines of the mappings of process `pid` whose file holds any of `names`; none when the
// mappings could not be read (libc is mapped by every process).
std::optional<std::string> mappings_of(pid_t pid, std::initializer_list<const char*> names) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string found;
  bool maps_libc = false;
  for (std::string line; std::getline(maps, line);) {
    maps_libc = maps_libc || line.find("/libc.so") != std::string::npos;
    for (const char* name : names) {
      if (line.find(name) != std::string::npos) found += line + "\n";
    }
  }
  if (!maps_libc) return std::nullopt;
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

  EXPECT_EQ(mappings_of(agent.pid(),
                        {"libgtk-", "libgdk-", "libwebkit2gtk", "libjavascriptcoregtk", "window-module"}),
            "");
}

// GIO and the libraries only it needs are loaded when a link or a file is first handed to the
// system: neither the start nor a request loads them.
TEST(AgentProcess, AStartAndARequestLoadNoneOfGio) {
  RunningAgent agent(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken});
  ASSERT_TRUE(agent.spawned());
  const auto port = agent.wait_http_port();
  ASSERT_TRUE(port) << "stderr: " << agent.err();
  const auto hello = http_call(*port, {"GET", "/hello", {test_support::trusted_user_agent_line(kToken)}});
  ASSERT_TRUE(hello.ok);
  EXPECT_EQ(hello.status, 200);

  EXPECT_EQ(mappings_of(agent.pid(), {"libgio-2.0", "libgobject-2.0", "libgmodule-2.0", "libmount",
                                      "libblkid", "libselinux"}),
            "");
}

}  // namespace
