// Serves one signed release until standard input closes, for trying the agent's updater by hand:
// fake-update-host <version> <package-file> [env]. Prints the host, the public key line to build
// the agent with (AGENT_SERVICE_APP_HOST, AGENT_UPDATER_PUBKEY) and the CA file to trust.
#include <cstdio>
#include <iostream>
#include <string>

#include "fake_update_host/fake_update_host.hpp"
#include "test_support/read_file.hpp"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: fake-update-host <version> <package-file> [env]\n");
    return 2;
  }
  try {
    auto ca = test_http::TestCa::create();
    fake_update_host::FakeUpdateHost host(ca);
    fake_update_host::Release release{.version = argv[1], .package = test_support::read_file(argv[2])};
    if (argc == 4) release.env = argv[3];
    host.publish(release);
    std::cout << "host: " << host.host() << "\n"
              << "public key: " << host.key().public_key_line() << "\n"
              << "ca file: " << ca.ca_file().string() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {}
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-update-host: %s\n", e.what());
    return 1;
  }
  return 0;
}
