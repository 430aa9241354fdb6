// The agent's window read through a probe the window harness adds to every document: the probe
// runs the scripts the test hands out on the test's server and posts back what they return.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "test_http/server.hpp"
#include "test_support/read_file.hpp"

// Generous: sanitizer builds start the web engine slowly. Only a failure waits this long.
inline constexpr std::chrono::seconds kPageTimeout{90};

// The window's scripts through the probe, served on `server` (the probe's fetches reach it from
// the window's top document).
class WindowProbe {
 public:
  // Hears why a script gave no answer: it threw, or none came within the timeout.
  using Report = std::function<void(const std::string& why)>;

  WindowProbe(test_http::Server& server, Report report, std::chrono::milliseconds timeout = kPageTimeout);

  // The probe's script, for the harness (WINDOW_TEST_PROBE).
  std::string script() const;

  // What `body` (the body of an async function) returned in the window; none (and a report)
  // when it threw or no answer came.
  std::optional<json::Value> evaluate(const std::string& body);

  // The first answer of `body` that is not null, asking again while it is, or while none comes:
  // a navigation of the window drops the answer of a script that runs in the page it leaves.
  std::optional<json::Value> wait_for(const std::string& body);

 private:
  struct Answer {
    bool ok = false;  // false: the script threw, `value` holds what
    json::Value value;
  };
  // The window's answer to `body` within `timeout`, if one came.
  std::optional<Answer> ask(const std::string& body, std::chrono::milliseconds timeout);

  test_http::Server& server_;
  Report report_;
  std::chrono::milliseconds timeout_;
  int last_id_ = 0;
  // The script handed out, shared with the server's route: the window's processes can ask for it
  // once more after the probe has gone (they outlive the agent briefly).
  struct Step {
    std::mutex mutex;
    std::string text = "0\n";
  };
  std::shared_ptr<Step> step_ = std::make_shared<Step>();
};

// The whole content of a file; empty when there is none.
using test_support::read_file;

// Why a window test cannot run here (no display, no session bus, no built pages), or "".
std::string window_test_unavailable(bool pages_embedded);

// The environment of the window harness: the display, the single-instance name, the probe.
std::vector<std::string> window_env(const std::string& app_id, const std::string& probe);

// Waits until the window's main UI has come up (its section title is there) and answers
// `answer`, a JavaScript expression that may name that element `title`; none when the UI did not
// come up in time.
std::optional<json::Value> wait_for_main_ui(WindowProbe& probe, const std::string& answer = "true");

// The pages' host URL once it is the agent's HTTPS one (the agent serves its TLS host); none when
// it did not become so in time.
std::optional<json::Value> wait_for_tls_host(WindowProbe& probe);
