#pragma once

// Scripts run in the agent's main window: a probe that the window harness adds to every
// document of the window runs the scripts handed out on a local server once each, in the top
// document, and posts back what they return.
//
//   test_http::Server server;
//   test_support::WindowProbe probe(server);
//   RunningAgent agent(harness, test_support::window_env(app_id, probe.script()));
//   auto title = probe.wait_for("return document.title || null;");

#include <chrono>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "test_http/server.hpp"

namespace test_support {

class WindowProbe {
 public:
  // Serves the probe's two routes on `server` (which must outlive the probe).
  explicit WindowProbe(test_http::Server& server,
                       std::chrono::milliseconds timeout = std::chrono::seconds(90));

  // The script the harness adds to the window's documents.
  std::string script() const;

  // What `body` (the body of an async function) returned in the window; the reason when it
  // threw or no answer came in time.
  std::expected<json::Value, std::string> evaluate(const std::string& body);
  // The first answer of `body` that is not null, asking again while it is.
  std::expected<json::Value, std::string> wait_for(const std::string& body);

 private:
  test_http::Server& server_;
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  int last_id_ = 0;
  std::string step_ = "0\n";
};

// The environment of the window harness on the display of this process: its single-instance
// name and the probe's script.
std::vector<std::string> window_env(const std::string& app_id, const std::string& probe);

}  // namespace test_support
