#include "runtime/event_loop.hpp"

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace runtime {
namespace {

std::vector<int> allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
  return cores;
}

// Runs this test program with one filter from a thread pinned to `cores`, so that the child
// starts with only those; its exit status.
int run_pinned(const std::vector<int>& cores, const std::string& filter) {
  int status = -1;
  std::thread spawner([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cores) CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return;
    std::string program = "/proc/self/exe", filter_arg = "--gtest_filter=" + filter;
    char* argv[] = {program.data(), filter_arg.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    ::waitpid(pid, &status, 0);
  });
  spawner.join();
  return status;
}

TEST(EventLoop, RunsOneThreadACoreOfTheProcessAffinity) {
  const auto cores = allowed_cores();
  ASSERT_FALSE(cores.empty());
  EXPECT_EQ(event_loop_threads(), std::max<unsigned>(2, static_cast<unsigned>(cores.size())));
}

// Under taskset (or a container's CPU limit) the machine has more cores than the process may
// use: the runtime counts only the latter.
TEST(EventLoop, FollowsARestrictedAffinity) {
  const auto cores = allowed_cores();
  if (cores.size() < 4) GTEST_SKIP() << "needs 4 cores to leave some out";
  for (const std::size_t count : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(count);
    const std::vector<int> some(cores.begin(), cores.begin() + static_cast<std::ptrdiff_t>(count));
    const int status = run_pinned(some, "EventLoop.RunsOneThreadACoreOfTheProcessAffinity");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace runtime
