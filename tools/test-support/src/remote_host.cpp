/*
 * Plays a second machine on the network: a separate network namespace joined to this one by a veth
 * link, with one address at each end. The constructor makes the namespace, creates the link, moves
 * one end across and then configures that end through inside(), which is also how tests run code
 * on the host. An open descriptor keeps the namespace alive between those calls.
 */
#include "test_support/remote_host.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_support/ip_command.hpp"

namespace test_support {

RemoteHost::RemoteHost() {
  // unshare moves only the calling thread, so a short-lived one is used and the caller stays in
  // its own namespace.
  std::thread([this] {
    if (::unshare(CLONE_NEWNET) == 0)
      namespace_.reset(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
  }).join();
  if (!namespace_) throw std::runtime_error("cannot make a network namespace (needs root)");
  // Per process and host, so that tests running at the same time never meet. The link's /30
  // lies in 198.18.0.0/15, the range set aside for benchmarking networks.
  static std::atomic<unsigned> made{0};
  const unsigned id = (static_cast<unsigned>(::getpid()) % 8192) * 4 + made++ % 4;
  outside_link_ = "rh" + std::to_string(id) + "o";
  const std::string inside_link = "rh" + std::to_string(id) + "i";
  const unsigned base = id * 4;
  const std::string net =
      "198." + std::to_string(18 + (base >> 16)) + "." + std::to_string((base >> 8) & 0xff) + ".";
  const std::string outside_address = net + std::to_string((base & 0xff) + 1);
  inside_address_ = net + std::to_string((base & 0xff) + 2);
  // The descriptor is close-on-exec and so does not exist in the `ip` child, which reaches it
  // through this process's /proc entry instead.
  const std::string namespace_file =
      "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(namespace_.get());
  bool linked = run_ip({"link", "add", outside_link_, "type", "veth", "peer", "name", inside_link}) &&
                run_ip({"link", "set", inside_link, "netns", namespace_file}) &&
                run_ip({"addr", "add", outside_address + "/30", "dev", outside_link_}) &&
                run_ip({"link", "set", outside_link_, "up"});
  if (linked) {
    // The inner end has left this namespace by now, so only an `ip` started from within the other
    // one can configure it.
    inside([&] {
      linked = run_ip({"addr", "add", inside_address_ + "/30", "dev", inside_link}) &&
               run_ip({"link", "set", inside_link, "up"}) && run_ip({"link", "set", "lo", "up"});
    });
  }
  // The destructor does not run when the constructor throws, so the link is deleted here.
  if (!linked) {
    (void)run_ip({"link", "del", outside_link_});
    throw std::runtime_error("cannot join a network namespace to this one by a veth link (needs ip)");
  }
}

// Deleting one end of the pair deletes the other; the namespace goes with the last socket in it.
RemoteHost::~RemoteHost() { (void)run_ip({"link", "del", outside_link_}); }

// Runs the work on a fresh thread that enters the namespace and waits for it, so the caller's
// thread never changes namespace. Sockets opened by the work stay in the host's namespace
// afterwards.
void RemoteHost::inside(const std::function<void()>& work) const {
  std::exception_ptr failed;
  std::thread([&] {
    if (::setns(namespace_.get(), CLONE_NEWNET) != 0) {
      failed = std::make_exception_ptr(std::runtime_error("cannot enter the host's network namespace"));
      return;
    }
    try {
      work();
    } catch (...) {
      // An exception leaving a thread would end the process, so it is carried over and rethrown to
      // the caller.
      failed = std::current_exception();
    }
  }).join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace test_support
