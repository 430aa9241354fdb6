// Runs the fake service and a callback server until standard input closes, for trying the agent
// by hand: fake-service [env] [app-id]. Prints the hosts and the CA file to trust.
#include <cstdio>
#include <iostream>
#include <string>

#include "fake_service/fake_service.hpp"

int main(int argc, char** argv) {
  const std::string env = argc > 1 ? argv[1] : "prod";
  const std::string app = argc > 2 ? argv[2] : "app";
  try {
    auto ca = test_http::TestCa::create();
    fake_service::FakeService service(ca);
    fake_service::FakeCallbackServer callbacks(ca);
    service.serve_app(env, app);
    service.set_callback_settings(env, app, callbacks.settings_json());
    std::cout << "api host: " << service.host() << "\n"
              << "callback url: " << callbacks.url() << "\n"
              << "ca file: " << ca.ca_file().string() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {}
    std::cout << "requests: " << service.requests().size() + callbacks.requests().size() << std::endl;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-service: %s\n", e.what());
    return 1;
  }
  return 0;
}
