// Two agents on one data folder: the second stops at start with a clear error, before it opens
// a database; the first goes on.

#include <sys/wait.h>

#include <memory>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/user_agent.hpp"

namespace {

const std::string kToken = "e2e-lock-1f3a5c7e-9b2d-4e6f-8a0c-2d4f6a8c0e1b";
const std::string kTrustedUa = test_support::trusted_user_agent_line(kToken);

bool says_hello(std::uint16_t port) {
  const auto a = http_call(port, {"GET", "/hello", {kTrustedUa}, std::nullopt});
  return a.ok && a.status == 200 && a.body == "Hello, World!";
}

TEST(AgentDataFolder, ASecondAgentOnTheSameFolderStopsWithAClearErrorAndTheFirstGoesOn) {
  TempDir home;
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path().string(),
                                        "VANTELO_DEV_TOKEN=" + kToken};
  auto first = std::make_unique<RunningAgent>(AGENT_EXECUTABLE, env);
  const auto port = first->wait_http_port();
  ASSERT_TRUE(port) << first->err();

  RunningAgent second(AGENT_EXECUTABLE, env);
  const auto status = second.wait_exit();
  ASSERT_TRUE(status) << "the second agent kept running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_NE(second.err().find("Failed to setup app: the data folder "), std::string::npos) << second.err();
  EXPECT_NE(
      second.err().find("is in use by another agent process (pid " + std::to_string(first->pid()) + ")"),
      std::string::npos)
      << second.err();
  EXPECT_TRUE(says_hello(*port));

  // A killed agent leaves its lock file behind; it does not block the next start.
  first.reset();
  RunningAgent third(AGENT_EXECUTABLE, env);
  const auto third_port = third.wait_http_port();
  ASSERT_TRUE(third_port) << third.err();
  EXPECT_TRUE(says_hello(*third_port));
}

}  // namespace
