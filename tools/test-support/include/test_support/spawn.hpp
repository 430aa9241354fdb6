#pragma once
// A child process for a test: one posix_spawn, its standard streams set up as asked.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct ChildOptions {
  // The child's whole environment ("NAME=value" entries); the parent's when not set.
  std::optional<std::vector<std::string>> env;
  // Descriptors of the parent that become the child's stdin and stdout, or -1.
  int stdin_fd = -1;
  int stdout_fd = -1;
  // Files instead: stdin opened read-only, stdout and stderr created (0600) or truncated.
  std::string stdin_file;
  std::string stdout_file;
  std::string stderr_file;
  bool stderr_to_stdout = false;
  // No descriptor of the parent but the standard streams reaches the child.
  bool close_other_fds = false;
};

// `first`, then the parent's environment: a name set in both keeps the value of `first`.
inline std::vector<std::string> environment_after(std::vector<std::string> first) {
  for (char** e = environ; *e; ++e) first.emplace_back(*e);
  return first;
}

// Starts `program` with `args` (argv[0] is the program itself); the child's pid, or -1.
inline pid_t spawn(const std::string& program, const std::vector<std::string>& args,
                   const ChildOptions& options = {}) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = options.env.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, STDIN_FILENO);
  if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, STDOUT_FILENO);
  const int created = O_WRONLY | O_CREAT | O_TRUNC;
  if (!options.stdin_file.empty())
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.stdin_file.c_str(), O_RDONLY, 0);
  if (!options.stdout_file.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file.c_str(), created, 0600);
  if (!options.stderr_file.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_file.c_str(), created, 0600);
  if (options.stderr_to_stdout) posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (options.close_other_fds) posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), options.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

}  // namespace test_support
