#pragma once

// The built agent started as a separate process with its own data folder, found by its
// listening port, and stopped with a signal.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RunningAgent {
 public:
  // Starts `executable`; `env` entries ("NAME=value") are added to this process's environment
  // for the child, whose XDG_DATA_HOME is a fresh directory removed at the end unless `env`
  // names another (a later entry of a name wins). DISPLAY and WAYLAND_DISPLAY reach the child
  // only through `env`. `arguments` follow the program path.
  explicit RunningAgent(std::string executable, std::vector<std::string> env = {},
                        std::vector<std::string> arguments = {});
  ~RunningAgent();
  RunningAgent(const RunningAgent&) = delete;
  RunningAgent& operator=(const RunningAgent&) = delete;

  bool spawned() const { return spawned_; }
  pid_t pid() const { return pid_; }

  // Ready once the exit-signal handlers are in place; false if it died or timed out first.
  bool wait_ready();
  // The plain HTTP port once the agent listens on it; none if it died or timed out first.
  std::optional<std::uint16_t> wait_http_port();
  // The wait status once the process ended within the bounded wait.
  std::optional<int> wait_exit();
  // The ports it listens on at 127.0.0.1 now.
  std::vector<std::uint16_t> listening_ports() const;
  // Open descriptors of the process now.
  std::size_t open_descriptors() const;

  std::string out() const;
  std::string err() const;
  const std::string& data_home() const { return data_home_; }

 private:
  bool poll_exit();

  std::string data_home_;
  std::string stdout_path_;
  std::string stderr_path_;
  pid_t pid_ = -1;
  bool spawned_ = false;
  bool exited_ = false;
  int status_ = 0;
};
