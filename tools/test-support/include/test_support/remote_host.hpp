#pragma once

// A host of the test's own that is not this machine: a network namespace of its own joined to
// this one by a veth pair, so that a server made in it is reached at an address that is neither
// loopback nor one of this machine's, as a server on another host is. The namespace has no
// name: nothing of it outlives the test. Needs root (CAP_NET_ADMIN) and `ip`.

#include <functional>
#include <string>

#include "base/unique_fd.hpp"

namespace test_support {

class RemoteHost {
 public:
  // Throws std::runtime_error when the namespace or its link cannot be made.
  RemoteHost();
  ~RemoteHost();
  RemoteHost(const RemoteHost&) = delete;
  RemoteHost& operator=(const RemoteHost&) = delete;

  // The host's address on the link, in dotted form.
  const std::string& address() const { return inside_address_; }

  // Runs `work` on a thread inside the host: the sockets it opens and the threads it starts
  // stay there (a test server made in it listens on the host). Rethrows what `work` throws.
  void inside(const std::function<void()>& work) const;

 private:
  base::UniqueFd namespace_;
  std::string outside_link_;
  std::string inside_address_;
};

}  // namespace test_support
