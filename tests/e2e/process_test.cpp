// Starts the built agent as a separate process and stops it with a signal.

#include <signal.h>
#include <sys/wait.h>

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

}  // namespace
