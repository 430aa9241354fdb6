// A network namespace of its own joined to this one by a veth pair: a server started in it is
// reached at an address that is neither loopback nor one of this machine's own, as a server on
// another host is. Needs root (CAP_NET_ADMIN) and `ip`; removed with everything in it at the end.
// The benchmarks' other host, and the tests' (see remote_host.hpp).
#pragma once

#include <string>

namespace test_support {

class NetworkNamespace {
 public:
  // Throws std::runtime_error when the namespace or its link cannot be made.
  NetworkNamespace();
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& name() const { return name_; }
  // The namespace's address on the link, in dotted form.
  const std::string& address() const { return inside_address_; }

  // Moves the calling thread into the namespace (the sockets it opens from now on belong to
  // it); whether it could.
  bool enter_on_this_thread() const;

 private:
  void remove();

  std::string name_;
  std::string outside_link_;
  std::string inside_address_;
};

}  // namespace test_support
