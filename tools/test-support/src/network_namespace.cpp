#include "test_support/network_namespace.hpp"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace test_support {
namespace {

// Runs `ip` with `args`, its output and errors dropped; whether it succeeded.
bool ip(std::vector<std::string> args) {
  args.insert(args.begin(), "ip");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "ip", &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The name of the named namespace this process runs in ("" when none): a namespace made from
// inside one is named after it, so that whoever runs the tests there knows whose it is.
std::string current_namespace_name() {
  struct stat own{};
  if (::stat("/proc/self/ns/net", &own) != 0) return "";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
    struct stat other{};
    if (::stat(entry.path().c_str(), &other) == 0 && other.st_dev == own.st_dev && other.st_ino == own.st_ino)
      return entry.path().filename().string();
  }
  return "";
}

}  // namespace

NetworkNamespace::NetworkNamespace() {
  // Per process, so that tests and benchmarks of other checkouts running at the same time never
  // meet (the kernel's process ids stay below 32768 here; the link names are taken again
  // should they not). The link's /30 lies in 198.18.0.0/15, the range set aside for benchmarks.
  const std::string outer = current_namespace_name();
  name_ = fmt::format("{}test-{}", outer.empty() ? "" : outer + "-", ::getpid());
  if (!ip({"netns", "add", name_})) {
    throw std::runtime_error("cannot make a network namespace (needs root and ip)");
  }
  for (unsigned attempt = 0; attempt < 4; ++attempt) {
    const unsigned id = (static_cast<unsigned>(::getpid()) + attempt * 8191) % 32768;
    outside_link_ = fmt::format("tn{}o", id);
    const std::string inside_link = fmt::format("tn{}i", id);
    const unsigned base = id * 4;
    const std::string net = fmt::format("198.{}.{}", 18 + (base >> 16), (base >> 8) & 0xff);
    const std::string outside_address = fmt::format("{}.{}", net, (base & 0xff) + 1);
    inside_address_ = fmt::format("{}.{}", net, (base & 0xff) + 2);
    if (!ip({"link", "add", outside_link_, "type", "veth", "peer", "name", inside_link})) continue;
    const bool made = ip({"link", "set", inside_link, "netns", name_}) &&
                      ip({"addr", "add", outside_address + "/30", "dev", outside_link_}) &&
                      ip({"link", "set", outside_link_, "up"}) &&
                      ip({"-n", name_, "addr", "add", inside_address_ + "/30", "dev", inside_link}) &&
                      ip({"-n", name_, "link", "set", inside_link, "up"}) &&
                      ip({"-n", name_, "link", "set", "lo", "up"});
    if (made) return;
    break;
  }
  remove();
  throw std::runtime_error("cannot make a veth link into a network namespace (needs root and ip)");
}

NetworkNamespace::~NetworkNamespace() { remove(); }

bool NetworkNamespace::enter_on_this_thread() const {
  const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return entered;
}

void NetworkNamespace::remove() {
  // Deleting one end of the pair deletes the other; the namespace goes with its last process.
  if (!outside_link_.empty()) (void)ip({"link", "del", outside_link_});
  (void)ip({"netns", "del", name_});
}

}  // namespace test_support
