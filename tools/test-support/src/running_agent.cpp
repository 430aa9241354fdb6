/*
 * Starts an agent executable as a child process with its own temporary data directory, and watches
 * it from outside through /proc and waitpid. The constructor spawns it with output going to files
 * in that directory; the wait methods then poll every 20 ms until the agent is ready, listens or
 * has exited. They all go through poll_exit(), which reaps the child once and remembers its
 * status. The destructor kills a child that is still running and deletes the directory, so output
 * must be read before then.
 */
#include "test_support/running_agent.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "test_support/read_file.hpp"
#include "test_support/spawn.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::read_file;

// Generous: sanitizer builds on small CI machines start slowly. Only the failure path waits.
constexpr auto kReadyTimeout = 60s;
constexpr auto kExitTimeout = 60s;

// Reads the mask of signals the process has handlers for, a hexadecimal number; empty when the
// process or the line is gone.
std::optional<std::uint64_t> caught_signals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return std::nullopt;
}

// Signal n is bit n - 1: SIGINT (2) is bit 1 and SIGTERM (15) bit 14, so a mask of 4002 hex has
// both.
bool catches(std::uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

// Socket inodes of the process, from its descriptors.
std::set<std::string> socket_inodes(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    // The link reads like "socket:[12345]": 14 characters, of which 14 - 9 = 5 from position 8 are
    // the inode.
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// The ports of the sockets of `pid` listening on 127.0.0.1, from /proc/net/tcp.
std::vector<std::uint16_t> listening_ports_of(pid_t pid) {
  const auto inodes = socket_inodes(pid);
  std::vector<std::uint16_t> ports;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  // The first line holds the column titles.
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "0A" && local.rfind("0100007F:", 0) == 0 && inodes.contains(inode)) {
      ports.push_back(static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16)));
    }
  }
  return ports;
}

std::optional<std::uint16_t> listening_port(pid_t pid) {
  const auto ports = listening_ports_of(pid);
  if (ports.empty()) return std::nullopt;
  return ports.front();
}

}  // namespace

RunningAgent::RunningAgent(std::string executable, std::vector<std::string> env,
                           std::vector<std::string> arguments) {
  std::string pattern = (std::filesystem::temp_directory_path() / "agent-e2e-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own to change.
  data_home_ = ::mkdtemp(pattern.data());
  stdout_path_ = data_home_ + "/stdout.txt";
  stderr_path_ = data_home_ + "/stderr.txt";
  std::vector<std::string> vars;
  // Entries of `env` replace variables of the same name.
  env.insert(env.begin(), "XDG_DATA_HOME=" + data_home_);
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::set<std::string> replaced;
  for (const auto& v : env) replaced.insert(name_of(v));
  // The child gets a display only when `env` names one: without it the agent runs headless.
  replaced.insert("DISPLAY");
  replaced.insert("WAYLAND_DISPLAY");
  for (char** e = environ; *e; ++e)
    if (!replaced.contains(name_of(*e))) vars.emplace_back(*e);
  // The last entry of a name wins. XDG_DATA_HOME was put in front, so a caller's own value for it
  // takes precedence over the temporary directory.
  std::map<std::string, std::string> last;
  for (auto& v : env) last[name_of(v)] = std::move(v);
  for (auto& [name, v] : last) vars.push_back(std::move(v));
  // Nothing else of this process (fixture servers' sockets) reaches the child.
  pid_ = test_support::spawn(executable, arguments,
                             {.env = std::move(vars),
                              .stdin_file = "/dev/null",
                              .stdout_file = stdout_path_,
                              .stderr_file = stderr_path_,
                              .close_other_fds = true});
  spawned_ = pid_ > 0;
}

RunningAgent::~RunningAgent() {
  // A reaped child's process id may belong to another process by now, so it must not be signalled.
  if (spawned_ && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(data_home_, ec);
}

// Takes the agent as ready once it handles both SIGINT and SIGTERM; before that, either signal
// would simply end it by default. False if it exits first or time runs out.
bool RunningAgent::wait_ready() {
  const auto deadline = Clock::now() + kReadyTimeout;
  while (Clock::now() < deadline) {
    if (poll_exit()) return false;
    if (const auto mask = caught_signals(pid_); mask && catches(*mask, SIGINT) && catches(*mask, SIGTERM)) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::optional<std::uint16_t> RunningAgent::wait_http_port() {
  const auto deadline = Clock::now() + kReadyTimeout;
  while (Clock::now() < deadline) {
    if (poll_exit()) return std::nullopt;
    if (auto port = listening_port(pid_)) return port;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// The result is the raw status from waitpid, to be read with WIFEXITED and the like, not the exit
// code itself; empty on timeout.
std::optional<int> RunningAgent::wait_exit() {
  const auto deadline = Clock::now() + kExitTimeout;
  while (Clock::now() < deadline) {
    if (poll_exit()) return status_;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

std::vector<std::uint16_t> RunningAgent::listening_ports() const { return listening_ports_of(pid_); }

// Gives 0 when the process's descriptor directory cannot be opened.
std::size_t RunningAgent::open_descriptors() const {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec);
       it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

std::string RunningAgent::out() const { return read_file(stdout_path_); }
std::string RunningAgent::err() const { return read_file(stderr_path_); }

bool RunningAgent::poll_exit() {
  // waitpid can report a child's end only once, so later calls must answer from the stored result.
  if (exited_) return true;
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  return exited_;
}
