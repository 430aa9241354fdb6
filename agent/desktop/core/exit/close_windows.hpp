// Closing the agent: every window off the screen at once, destroyed a second later, then every
// playback session closed within a bounded wait.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "commands/services.hpp"

namespace desktop {

// The application's web-view windows; the operations run on the shell's main thread.
class ShellWindows {
 public:
  virtual ~ShellWindows() = default;
  virtual std::vector<std::string> labels() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> hide(const std::string& label) = 0;
  // Destroys the window at once, without a close request of its own.
  [[nodiscard]] virtual std::expected<void, std::string> destroy(const std::string& label) = 0;
};

inline constexpr std::chrono::seconds kCloseGracePeriod{1};

// Hides every window, waits `grace`, destroys every window then listed. Failures are logged
// and the next window follows.
boost::asio::awaitable<void> close_windows_task(ShellWindows& windows,
                                                std::chrono::milliseconds grace = kCloseGracePeriod);

// Longest wait at exit for the sessions to close; a peer that does not answer must not keep
// the process alive for ever.
inline constexpr std::chrono::seconds kExitSessionCloseLimit{60};

// Runs close_all_sessions on the runtime and blocks the calling thread until it ends or
// `limit` passes; false when the limit cut it short.
bool close_sessions_at_exit(playback::Client& playback,
                            std::chrono::milliseconds limit = kExitSessionCloseLimit);

}  // namespace desktop
