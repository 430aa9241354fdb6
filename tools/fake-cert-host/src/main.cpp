// Publishes a certificate bundle on two local HTTPS hosts until standard input closes, for
// trying the agent by hand: fake-cert-host <tls-host> <key-hex> <iv-hex>, where the key and IV
// are the test values the agent was built with. Prints the hosts and the CA file to trust.
#include <cstdio>
#include <iostream>
#include <string>

#include "fake_cert_host/bundle_maker.hpp"
#include "fake_cert_host/fake_cert_host.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fake-cert-host <tls-host> <key-hex> <iv-hex>\n");
    return 2;
  }
  try {
    const std::string tls_host = argv[1];
    auto parse_hex = [](std::string_view text) {
      std::string bytes;
      for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
      return bytes;
    };
    const fake_cert_host::TestSecret secret{parse_hex(argv[2]), parse_hex(argv[3])};
    auto ca = test_http::TestCa::create();
    const auto leaf = ca.issue({tls_host, "localhost"}, {"127.0.0.1"});
    fake_cert_host::FakeCertHost hosts(ca, tls_host);
    hosts.publish(fake_cert_host::make_bundle_file(leaf.leaf_pem + ca.ca_cert_pem() + leaf.key_pem, secret));
    std::cout << "cdn host: " << hosts.cdn_host() << "\n"
              << "app host: " << hosts.app_host() << "\n"
              << "ca file: " << ca.ca_file().string() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {}
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-cert-host: %s\n", e.what());
    return 1;
  }
  return 0;
}
