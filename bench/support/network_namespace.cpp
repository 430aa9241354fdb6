#include "network_namespace.hpp"

#include <unistd.h>

#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "test_support/ip_command.hpp"

namespace bench {

using test_support::run_ip;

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
  const bool made = run_ip({"netns", "add", name_}) &&
                    run_ip({"link", "add", outside_link_, "type", "veth", "peer", "name", inside_link}) &&
                    run_ip({"link", "set", inside_link, "netns", name_}) &&
                    run_ip({"addr", "add", outside_address + "/30", "dev", outside_link_}) &&
                    run_ip({"link", "set", outside_link_, "up"}) &&
                    run_ip({"-n", name_, "addr", "add", inside_address_ + "/30", "dev", inside_link}) &&
                    run_ip({"-n", name_, "link", "set", inside_link, "up"}) &&
                    run_ip({"-n", name_, "link", "set", "lo", "up"});
  if (!made) {
    remove();
    throw std::runtime_error("cannot make a network namespace with a veth link (needs root and ip)");
  }
}

NetworkNamespace::~NetworkNamespace() { remove(); }

void NetworkNamespace::remove() {
  // Deleting one end of the pair deletes the other; the namespace goes with its last process.
  (void)run_ip({"link", "del", outside_link_});
  (void)run_ip({"netns", "del", name_});
}

}  // namespace bench
