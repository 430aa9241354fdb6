// The requests a test's server got, looked up by a part of their target, for the window tests
// whose pages report home or whose attempts must never arrive.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "test_http/server.hpp"
#include "window_probe.hpp"

// The first request whose target contains `part`.
inline std::optional<test_http::RecordedRequest> request_of(const test_http::Server& server,
                                                            const std::string& part) {
  for (const auto& r : server.requests()) {
    if (r.target.find(part) != std::string::npos) return r;
  }
  return std::nullopt;
}

// The same once it came, waiting up to the page timeout.
inline std::optional<test_http::RecordedRequest> wait_request(const test_http::Server& server,
                                                              const std::string& part) {
  using namespace std::chrono_literals;
  for (const auto deadline = std::chrono::steady_clock::now() + kPageTimeout;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    if (auto r = request_of(server, part)) return r;
  }
  return std::nullopt;
}
