// The update check as a task of its own: shortly after start and for every deep link it asks the
// update host, applies the agent's offer rules and opens the updater window when they say so.
// One check at a time; none while the updater window is open.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http_client/options.hpp"
#include "updater/check.hpp"

namespace updater {

// The window "updater" as the check sees it.
class UpdaterWindow {
 public:
  virtual ~UpdaterWindow() = default;
  virtual bool is_open() = 0;
  // Opens the window on `page_path` (see updater_page_path) of the agent's own pages.
  [[nodiscard]] virtual std::expected<void, std::string> open(const std::string& page_path) = 0;
};

// The three texts of a check, each absent when not given.
struct CheckRequest {
  std::optional<std::string> min_ver;
  std::optional<std::string> env;
  std::optional<std::string> res_domain;
};

// How long a check waits before its request: a burst of links sends one request only.
inline constexpr std::chrono::milliseconds kCheckDelay{1000};

class UpdateChecker {
 public:
  UpdateChecker(UpdateSettings settings, http_client::ClientOptions client_options, UpdaterWindow& window,
                std::chrono::milliseconds delay = kCheckDelay);
  // Aborts a running check and waits for it to end.
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Any thread. Drops the request while the updater window is open; otherwise aborts the check
  // before it and starts a new one.
  void spawn_update_check(CheckRequest request);

  // The body of one check. Its failures are logged under "agent_app::updater"; the error is the
  // one the check ended with.
  boost::asio::awaitable<std::expected<void, std::string>> check_for_update(CheckRequest request);

  // Whether an ordinary update was offered in this run.
  bool offered() const { return offered_.load(); }

 private:
  boost::asio::awaitable<void> run_check(CheckRequest request);

  UpdateSettings settings_;
  http_client::ClientOptions client_options_;
  UpdaterWindow& window_;
  std::chrono::milliseconds delay_;
  std::atomic<bool> offered_{false};
  CheckSlot slot_;
};

}  // namespace updater
