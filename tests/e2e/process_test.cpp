// Starts the built agent as a separate process and stops it with a signal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: sanitizer builds on small CI machines start slowly. Only the failure path waits.
constexpr auto kReadyTimeout = 30s;
constexpr auto kExitTimeout = 30s;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The caught-signal mask of a live process, from /proc.
std::optional<std::uint64_t> caught_signals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return std::nullopt;
}

bool catches(std::uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

class RunningAgent {
 public:
  RunningAgent() {
    const std::string dir = testing::TempDir();
    stdout_path_ = dir + "agent-stdout-" + std::to_string(::getpid()) + ".txt";
    stderr_path_ = dir + "agent-stderr-" + std::to_string(::getpid()) + ".txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(AGENT_EXECUTABLE), nullptr};
    spawned_ = posix_spawn(&pid_, AGENT_EXECUTABLE, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~RunningAgent() {
    if (spawned_ && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(stdout_path_.c_str());
    ::unlink(stderr_path_.c_str());
  }

  bool spawned() const { return spawned_; }
  pid_t pid() const { return pid_; }

  // Ready once the exit-signal handlers are in place; false if it died or timed out first.
  bool wait_ready() {
    const auto deadline = Clock::now() + kReadyTimeout;
    while (Clock::now() < deadline) {
      if (poll_exit()) return false;
      if (const auto mask = caught_signals(pid_);
          mask && catches(*mask, SIGINT) && catches(*mask, SIGTERM)) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The wait status once the process ended within the bounded wait.
  std::optional<int> wait_exit() {
    const auto deadline = Clock::now() + kExitTimeout;
    while (Clock::now() < deadline) {
      if (poll_exit()) return status_;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  std::string out() const { return read_file(stdout_path_); }
  std::string err() const { return read_file(stderr_path_); }

 private:
  bool poll_exit() {
    if (exited_) return true;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

  std::string stdout_path_;
  std::string stderr_path_;
  pid_t pid_ = -1;
  bool spawned_ = false;
  bool exited_ = false;
  int status_ = 0;
};

class ExitSignal : public testing::TestWithParam<int> {};

TEST_P(ExitSignal, StopsCleanlyWithExitCodeZeroAndWritesNoLogLines) {
  RunningAgent agent;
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
                           return info.param == SIGTERM ? std::string("Sigterm")
                                                        : std::string("Sigint");
                         });

}  // namespace
