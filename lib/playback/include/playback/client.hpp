// The session side of the page commands, the local close route and the exit: what the desktop
// shell's commands and the backend's routes call, each over the sessions of one Playback.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "playback/errors.hpp"
#include "playback/playback.hpp"
#include "playback/session.hpp"
#include "url/url.hpp"

namespace playback {

// open_video_stream: opens and registers a session for the media URL and answers its local
// stream URL (the media URL itself without a backend context). Never fails.
boost::asio::awaitable<url::Url> open_video_stream(Playback& playback, url::Url url);

// Closes one session: out of the table, the return page, the finish when a reason is given, then
// PlaybackSession::close. SessionNotFound when the id is not live (nothing else happens), else
// only a failed service session close. POST /stream/close calls it with its query values.
[[nodiscard]] boost::asio::awaitable<std::expected<void, SessionError>> close_playback_session(
    Playback& playback, std::string id, std::optional<PlaybackFinishReason> reason);

// close_video_stream: the session named by the stream URL, without a finish reason.
[[nodiscard]] boost::asio::awaitable<std::expected<void, SessionError>> close_video_stream(
    Playback& playback, url::Url stream_url);

// close_sessions and the open deep link: every live session, one after another, with UserExited.
// Failures are logged at WARN under agent_app.
boost::asio::awaitable<void> close_all_sessions(Playback& playback);

// The exit: close_all_sessions, then the report tasks, all within `limit` together. When the
// time is up, the sessions not closed to the end are finished without waiting, the runs whose
// finish report is still under way are stored in their offline log files, and a WARN names what
// was given up.
struct ExitOutcome {
  std::vector<std::string> sessions_left;  // ids not closed to the end
  std::size_t report_tasks_left = 0;
  std::size_t logs_saved = 0;  // runs stored for the next start
};
inline constexpr std::chrono::seconds kExitTimeLimit{10};
boost::asio::awaitable<ExitOutcome> close_all_at_exit(
    Playback& playback, std::chrono::steady_clock::duration limit = kExitTimeLimit);

// The sessions as the page commands reach them, each named by its local stream URL (the one
// open_video_stream answered). Its members are virtual so that the shell's tests can stand in
// for the sessions; the program uses this class as it is.
class Client {
 public:
  explicit Client(Playback& playback) : playback_(playback) {}
  virtual ~Client() = default;

  // Called on the thread that delivers the page's call; they never block.
  [[nodiscard]] virtual std::expected<std::optional<service_records::Settings>, AgentError>
  get_session_settings(const url::Url& stream_url);
  [[nodiscard]] virtual std::expected<void, AgentError> update_current_position(const url::Url& stream_url,
                                                                                Duration position);
  [[nodiscard]] virtual std::expected<void, AgentError> add_session_log(const url::Url& stream_url,
                                                                        PlaybackLog log);
  // Fails only when the lookup fails.
  [[nodiscard]] virtual std::expected<void, AgentError> notify_playback_finish(const url::Url& stream_url,
                                                                               PlaybackFinishReason reason);
  [[nodiscard]] virtual std::expected<void, AgentError> stash_bookmarks(const url::Url& stream_url,
                                                                        std::vector<Bookmark> bookmarks);

  // Run as tasks on the shared runtime.
  // The stream URL of the new session, fragment included (open_video_stream above).
  virtual boost::asio::awaitable<url::Url> open_video_stream(url::Url media_url);
  // close_video_stream above, its failure in the form the pages are shown.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, AgentError>> close_video_stream(
      url::Url stream_url);
  // The failure a lookup of the session gives, nullopt for a live session without one.
  virtual boost::asio::awaitable<std::optional<AgentError>> get_session_error(url::Url stream_url);
  [[nodiscard]] virtual boost::asio::awaitable<
      std::expected<std::vector<service_records::Subtitle>, AgentError>>
  get_subtitles(url::Url stream_url);
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<std::vector<Bookmark>, AgentError>>
  get_bookmarks(url::Url stream_url);
  // Receives the list already cut to its limits.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, AgentError>> update_bookmarks(
      url::Url stream_url, std::vector<Bookmark> bookmarks);
  // The session's duration, and the content record's when the session plays one.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, AgentError>> update_duration(
      url::Url stream_url, Duration duration);
  // Fails only when the lookup fails.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, AgentError>> notify_playback_progress(
      url::Url stream_url);
  // One sender run over the backend's logs directory; its failure is logged.
  virtual boost::asio::awaitable<void> send_offline_playback_logs();
  // close_all_sessions above.
  virtual boost::asio::awaitable<void> close_all_sessions();
  // close_all_at_exit above: false when the limit left sessions or reports unfinished.
  virtual boost::asio::awaitable<bool> close_all_at_exit(std::chrono::milliseconds limit);

 private:
  Playback& playback_;
};

}  // namespace playback
