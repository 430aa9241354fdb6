// What the page commands need of the rest of the agent. The shell holds one of each; the agent's
// backend and playback libraries provide them, tests provide fakes.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "commands/command_error.hpp"
#include "service_records/finish_reason.hpp"
#include "service_records/playback_log.hpp"
#include "service_records/subtitle.hpp"
#include "service_records/value_forms.hpp"
#include "url/url.hpp"

namespace desktop {

template <class T>
using Outcome = std::expected<T, AgentFailure>;

// The playback sessions as the commands use them. Every `stream_url` is the local stream URL
// that open_video_stream returned, already parsed; the session is named by its playback-session
// query value. Failures carry the agent error the page is shown.
class PlaybackCommands {
 public:
  virtual ~PlaybackCommands() = default;

  // Called on the thread that delivers the page's call; they must not block.
  // The service session's settings as their JSON text, nullopt while there is none.
  [[nodiscard]] virtual Outcome<std::optional<std::string>> get_session_settings(
      const url::Url& stream_url) = 0;
  [[nodiscard]] virtual Outcome<void> update_current_position(const url::Url& stream_url,
                                                              service_records::Duration position) = 0;
  [[nodiscard]] virtual Outcome<void> add_session_log(const url::Url& stream_url,
                                                      const service_records::PlaybackLog& log) = 0;

  // Run as tasks on the shared runtime.
  // The local stream URL of the new session, fragment included.
  virtual boost::asio::awaitable<Outcome<std::string>> open_video_stream(const url::Url& media_url) = 0;
  // Closes the session without a finish reason.
  virtual boost::asio::awaitable<Outcome<void>> close_video_stream(const url::Url& stream_url) = 0;
  // The failure a lookup of the session gives, nullopt for a live session without one.
  virtual boost::asio::awaitable<std::optional<AgentFailure>> get_session_error(
      const url::Url& stream_url) = 0;
  virtual boost::asio::awaitable<Outcome<std::vector<service_records::Subtitle>>> get_subtitles(
      const url::Url& stream_url) = 0;
  virtual boost::asio::awaitable<Outcome<std::vector<service_records::Bookmark>>> get_bookmarks(
      const url::Url& stream_url) = 0;
  virtual boost::asio::awaitable<Outcome<void>> stash_bookmarks(
      const url::Url& stream_url, std::vector<service_records::Bookmark> bookmarks) = 0;
  // Receives the list already cut to its limits.
  virtual boost::asio::awaitable<Outcome<void>> update_bookmarks(
      const url::Url& stream_url, std::vector<service_records::Bookmark> bookmarks) = 0;
  virtual boost::asio::awaitable<Outcome<void>> update_duration(const url::Url& stream_url,
                                                                service_records::Duration duration) = 0;
  virtual boost::asio::awaitable<Outcome<void>> notify_playback_progress(const url::Url& stream_url) = 0;
  virtual boost::asio::awaitable<Outcome<void>> notify_playback_finish(
      const url::Url& stream_url, service_records::PlaybackFinishReason reason) = 0;
  // Logs its own failure; never fails.
  virtual boost::asio::awaitable<void> send_offline_playback_logs() = 0;
  // Closes every live session, one after another, with the reason UserExited; logs failures.
  virtual boost::asio::awaitable<void> close_all_sessions() = 0;
  // The exit: close_all_sessions and the reports still under way, all within `limit`; false
  // when the limit cut it short. By default only the sessions are waited for.
  virtual boost::asio::awaitable<bool> close_all_at_exit(std::chrono::milliseconds limit);
};

// The local server as the shell sees it once the backend runs.
class BackendInfo {
 public:
  virtual ~BackendInfo() = default;
  // "http://localhost:{port}/"
  virtual std::string localhost_http_url() const = 0;
  // The HTTPS base URL while the local certificate is valid, else localhost_http_url().
  virtual std::string host_url() const = 0;
  // "https://{tls host}:{port}/": where the agent's pages may also be served from.
  virtual std::string tls_host_url() const = 0;
  virtual void set_trusted_user_agent(std::string user_agent) = 0;
};

// The window operations that two commands need; carried out on the shell's main thread.
class CommandWindows {
 public:
  virtual ~CommandWindows() = default;
  // A modal message dialog titled `title` with one OK button; `closed` runs once it is closed.
  virtual void alert(std::string title, std::string message, std::function<void()> closed) = 0;
  // False when the window is gone.
  virtual bool set_fullscreen(const std::string& window_label, bool fullscreen) = 0;
};

}  // namespace desktop
