// The session side of the player's commands: look the session up by its stream URL, run one
// operation, log what failed.
#include "base/try.hpp"
#include "log/log.hpp"
#include "playback/backend_context.hpp"
#include "playback/client.hpp"
#include "playback/offline_logs.hpp"
#include "playback/session_table.hpp"

namespace playback {

// Settings can be missing in two ways: a failed lookup is an error, while a live session that
// holds none gives a success with an empty optional.
std::expected<std::optional<service_records::Settings>, AgentError> Client::get_session_settings(
    const url::Url& stream_url) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  return session->settings();
}

// The position is kept in whole milliseconds, so 12.3456 s is stored as 12345 ms. It later feeds
// the progress figures, the finish and the Stopped entry of the close.
std::expected<void, AgentError> Client::update_current_position(const url::Url& stream_url,
                                                                Duration position) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  session->set_current_position(position);
  return {};
}

std::expected<void, AgentError> Client::add_session_log(const url::Url& stream_url, PlaybackLog log) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  session->add_log(std::move(log));
  return {};
}

// Has to come before close_video_stream, which passes no finish reason and so never finishes the
// run itself; after the close the lookup fails. The finish also fixes the last played position
// that the close then saves. The session stays in the table.
std::expected<void, AgentError> Client::notify_playback_finish(const url::Url& stream_url,
                                                               PlaybackFinishReason reason) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  session->finish(playback_, reason);
  return {};
}

std::expected<void, AgentError> Client::stash_bookmarks(const url::Url& stream_url,
                                                        std::vector<Bookmark> bookmarks) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  session->stash_bookmarks(std::move(bookmarks));
  return {};
}

// The coroutines here take their arguments by value: the frame owns them, so they stay valid
// across suspensions after the caller's own objects are gone.
boost::asio::awaitable<url::Url> Client::open_video_stream(url::Url media_url) {
  // The namespace is needed: an unqualified name would find this member and not the free function.
  co_return co_await playback::open_video_stream(playback_, std::move(media_url));
}

// Does not go through get_session, so a session with a recorded error can still be closed. The
// session leaves the table before anything is awaited, and a second close of the same URL
// therefore reports it as not found.
boost::asio::awaitable<std::expected<void, AgentError>> Client::close_video_stream(url::Url stream_url) {
  auto closed = co_await playback::close_video_stream(playback_, std::move(stream_url));
  if (!closed) co_return std::unexpected(closed.error().to_agent_error());
  co_return std::expected<void, AgentError>{};
}

boost::asio::awaitable<std::optional<AgentError>> Client::get_session_error(url::Url stream_url) {
  auto session = get_session(playback_.sessions(), stream_url);
  // The lookup itself fails with a session's recorded error, so success means no error. A
  // malformed URL or an unknown session is reported the same way.
  if (session) co_return std::nullopt;
  co_return session.error();
}

boost::asio::awaitable<std::expected<std::vector<service_records::Subtitle>, AgentError>>
Client::get_subtitles(url::Url stream_url) {
  AGENT_CO_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  co_return session->subtitles();
}

boost::asio::awaitable<std::expected<std::vector<Bookmark>, AgentError>> Client::get_bookmarks(
    url::Url stream_url) {
  AGENT_CO_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  // The local shared pointer keeps the session alive during the wait, even if a close removes it
  // from the table meanwhile.
  auto got = co_await session->get_bookmarks();
  if (!got) {
    AGENT_LOG_ERROR("agent_backend::client", got.error().to_string());
    co_return std::unexpected(got.error().to_agent_error());
  }
  co_return std::move(*got);
}

boost::asio::awaitable<std::expected<void, AgentError>> Client::update_bookmarks(
    url::Url stream_url, std::vector<Bookmark> bookmarks) {
  AGENT_CO_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  // Also discards bookmarks stashed earlier for this session. A callback server's failure is not
  // seen here, as the session logs it and returns success.
  auto updated = co_await session->update_bookmarks(std::move(bookmarks));
  if (!updated) {
    AGENT_LOG_ERROR("agent_backend::client", updated.error().to_string());
    co_return std::unexpected(updated.error().to_agent_error());
  }
  co_return std::expected<void, AgentError>{};
}

boost::asio::awaitable<std::expected<void, AgentError>> Client::update_duration(url::Url stream_url,
                                                                                Duration duration) {
  AGENT_CO_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  // Set before the record is written, so the session knows its duration even when the write fails
  // or there is no record to write to.
  session->set_duration(duration);
  const auto content_id = session->content_id();
  const auto& backend = playback_.backend();
  // Media without a content id, or a playback without a backend, has no record; the duration then
  // lives in the session alone.
  if (!content_id || !backend) co_return std::expected<void, AgentError>{};
  auto stored = co_await backend->content()->set_duration(content::ItemId(*content_id), duration);
  if (!stored) {
    AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", stored.error()));
    const auto error = SessionError::content(stored.error());
    AGENT_LOG_ERROR("agent_backend::client", error.to_string());
    co_return std::unexpected(error.to_agent_error());
  }
  co_return std::expected<void, AgentError>{};
}

boost::asio::awaitable<std::expected<void, AgentError>> Client::notify_playback_progress(
    url::Url stream_url) {
  AGENT_CO_ASSIGN_OR_RETURN(auto session, get_session(playback_.sessions(), stream_url));
  // Yields no result to check: a failed report is logged by the session, so this command can fail
  // only on the lookup.
  co_await session->notify_playback_progress();
  co_return std::expected<void, AgentError>{};
}

boost::asio::awaitable<void> Client::send_offline_playback_logs() {
  const auto& backend = playback_.backend();
  if (!backend) co_return;
  // The logs directory comes from the backend, so without one there is nowhere to read logs from.
  // A failure is logged and not passed on.
  auto sent = co_await playback::send_offline_playback_logs(backend->logs_dir());
  if (!sent)
    AGENT_LOG_ERROR("agent_backend::client", "", logging::display_field("e", send_error_debug(sent.error())));
}

boost::asio::awaitable<void> Client::close_all_sessions() {
  // Closes the sessions of one snapshot in turn as UserExited, without a time limit. One failed
  // close is logged and the next session follows; sessions opened after the snapshot are not
  // included.
  co_await playback::close_all_sessions(playback_);
}

// Sessions not closed in time are finished without waiting, and finish reports still under way
// go to their offline log files (close_all_at_exit logs what it gave up).
boost::asio::awaitable<bool> Client::close_all_at_exit(std::chrono::milliseconds limit) {
  const auto outcome = co_await playback::close_all_at_exit(playback_, limit);
  // True only when nothing was given up: no sessions left but 2 report tasks still running gives
  // false, even if their logs were saved to files.
  co_return outcome.sessions_left.empty() && outcome.report_tasks_left == 0;
}

}  // namespace playback
