/*
 * Runs the `ip` tool found on PATH and waits for it; only a normal exit with status 0 counts as
 * success.
 */
#include "test_support/ip_command.hpp"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace test_support {

bool run_ip(std::vector<std::string> args) {
  // Must come before the pointers are taken, since inserting moves the strings.
  args.insert(args.begin(), "ip");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace test_support
