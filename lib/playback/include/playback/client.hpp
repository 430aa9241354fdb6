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

// get_session_settings, update_current_position, add_session_log, update_duration.
[[nodiscard]] std::expected<std::optional<service_records::Settings>, AgentError> get_session_settings(
    Playback& playback, const url::Url& stream_url);
[[nodiscard]] std::expected<void, AgentError> update_current_position(Playback& playback,
                                                                      const url::Url& stream_url,
                                                                      Duration position);
[[nodiscard]] std::expected<void, AgentError> add_session_log(Playback& playback, const url::Url& stream_url,
                                                              PlaybackLog log);

// notify_playback_progress, notify_playback_finish: fail only when the lookup fails.
[[nodiscard]] boost::asio::awaitable<std::expected<void, AgentError>> notify_playback_progress(
    Playback& playback, url::Url stream_url);
[[nodiscard]] std::expected<void, AgentError> notify_playback_finish(Playback& playback,
                                                                     const url::Url& stream_url,
                                                                     PlaybackFinishReason reason);

// stash_bookmarks, update_bookmarks, get_bookmarks.
[[nodiscard]] std::expected<void, AgentError> stash_bookmarks(Playback& playback, const url::Url& stream_url,
                                                              std::vector<Bookmark> bookmarks);
[[nodiscard]] boost::asio::awaitable<std::expected<void, AgentError>> update_bookmarks(
    Playback& playback, url::Url stream_url, std::vector<Bookmark> bookmarks);
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Bookmark>, AgentError>> get_bookmarks(
    Playback& playback, url::Url stream_url);

// send_offline_playback_logs (the command; its failure is logged): one sender run over the
// backend's logs directory.
boost::asio::awaitable<void> send_offline_playback_logs_command(const Playback& playback);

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

}  // namespace playback
