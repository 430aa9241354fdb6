#include "network_namespace.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace bench {
namespace {

// Runs `ip` with `args`; whether it succeeded.
bool ip(std::vector<std::string> args) {
  args.insert(args.begin(), "ip");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

NetworkNamespace::NetworkNamespace() {
  // Per process, so that benchmarks of other checkouts running at the same time never meet. The
  // link's /30 lies in 198.18.0.0/15, the range set aside for benchmarks.
  const unsigned id = static_cast<unsigned>(::getpid()) % 32768;
  name_ = fmt::format("bench-{}", ::getpid());
  outside_link_ = fmt::format("bn{}o", id);
  const std::string inside_link = fmt::format("bn{}i", id);
  const unsigned base = id * 4;
  const std::string net = fmt::format("198.{}.{}", 18 + (base >> 16), (base >> 8) & 0xff);
  const std::string outside_address = fmt::format("{}.{}", net, (base & 0xff) + 1);
  inside_address_ = fmt::format("{}.{}", net, (base & 0xff) + 2);
  const bool made = ip({"netns", "add", name_}) &&
                    ip({"link", "add", outside_link_, "type", "veth", "peer", "name", inside_link}) &&
                    ip({"link", "set", inside_link, "netns", name_}) &&
                    ip({"addr", "add", outside_address + "/30", "dev", outside_link_}) &&
                    ip({"link", "set", outside_link_, "up"}) &&
                    ip({"-n", name_, "addr", "add", inside_address_ + "/30", "dev", inside_link}) &&
                    ip({"-n", name_, "link", "set", inside_link, "up"}) &&
                    ip({"-n", name_, "link", "set", "lo", "up"});
  if (!made) {
    remove();
    throw std::runtime_error("cannot make a network namespace with a veth link (needs root and ip)");
  }
}

NetworkNamespace::~NetworkNamespace() { remove(); }

void NetworkNamespace::remove() {
  // Deleting one end of the pair deletes the other; the namespace goes with its last process.
  (void)ip({"link", "del", outside_link_});
  (void)ip({"netns", "del", name_});
}

}  // namespace bench
