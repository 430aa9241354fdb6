// Starts the built agent as a separate process without a display: what it maps, and how a signal
// stops it.

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support/running_agent.hpp"

namespace {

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

  std::ifstream maps("/proc/" + std::to_string(agent.pid()) + "/maps");
  std::string window_mappings;
  bool maps_libc = false;
  for (std::string line; std::getline(maps, line);) {
    maps_libc = maps_libc || line.find("/libc.so") != std::string::npos;
    for (const char* name :
         {"libgtk-", "libgdk-", "libwebkit2gtk", "libjavascriptcoregtk", "window-module"}) {
      if (line.find(name) != std::string::npos) window_mappings += line + "\n";
    }
  }
  ASSERT_TRUE(maps_libc) << "the mappings of the agent were not read";
  EXPECT_EQ(window_mappings, "");
}

}  // namespace
