// The built agent on a display: one instance with its window and a token of its own, a second
// start handing over and ending, and a clean end on a signal.

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/user_agent.hpp"

namespace {

const std::string kDevToken = "e2e-window-5f0c2d7e-1b9a-4c3e-8d6f-2a7b9c0e1d34";

std::vector<std::string> display_env() {
  return {std::string("DISPLAY=") + std::getenv("DISPLAY"), "VANTELO_DEV_TOKEN=" + kDevToken,
          "NO_AT_BRIDGE=1",
          // The system's fontconfig and JavaScriptCore keep allocations until exit.
          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
}

TEST(AgentWindow, RunsOnceWithItsOwnTokenAndEndsCleanlyOnSignal) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run (the test's runner does)";
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus for the single instance";
  RunningAgent agent(AGENT_EXECUTABLE, display_env());
  ASSERT_TRUE(agent.spawned());
  auto port = agent.wait_http_port();
  ASSERT_TRUE(port.has_value()) << agent.err();

  // The window's user agent carries the shell's fresh token; the headless stand-in is not trusted.
  const auto stand_in =
      http_call(*port, {"GET", "/hello", {test_support::trusted_user_agent_line(kDevToken)}});
  ASSERT_TRUE(stand_in.ok);
  EXPECT_EQ(stand_in.status, 403);

  // A second start hands over to the running instance and ends; the first keeps running.
  RunningAgent second(AGENT_EXECUTABLE, display_env());
  ASSERT_TRUE(second.spawned());
  const auto second_status = second.wait_exit();
  ASSERT_TRUE(second_status.has_value()) << "the second start kept running";
  EXPECT_TRUE(WIFEXITED(*second_status) && WEXITSTATUS(*second_status) == 0) << second.err();
  EXPECT_FALSE(second.wait_http_port().has_value());
  EXPECT_EQ(::kill(agent.pid(), 0), 0);

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  const auto status = agent.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running after the signal";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << agent.err();
  EXPECT_EQ(agent.out(), "");
}

}  // namespace
