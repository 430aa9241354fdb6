// The steps of a session's close after it left the table.
#include "log/log.hpp"
#include "playback/playback.hpp"
#include "playback/session.hpp"
#include "service_api/api_client.hpp"

namespace playback {

boost::asio::awaitable<std::expected<void, SessionError>> PlaybackSession::save_last_played_position(
    const Playback& playback) {
  using Result = std::expected<void, SessionError>;
  // Absent until a position was set, which differs from zero: a finish with Ended leaves 0, and
  // that 0 is written to the record, while an absent position leaves the record untouched.
  const auto position = last_played_position();
  if (!position || !parts_.content_id) co_return Result{};
  auto backend = playback.backend();
  auto library = backend ? backend->content() : nullptr;
  if (!library) co_return Result{};
  auto saved = co_await library->set_last_played_time(content::ItemId(*parts_.content_id), *position);
  if (!saved) {
    AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", saved.error()));
    co_return std::unexpected(SessionError::content(std::move(saved.error())));
  }
  co_return Result{};
}

boost::asio::awaitable<std::expected<void, SessionError>> PlaybackSession::close(Playback& playback) {
  using Result = std::expected<void, SessionError>;
  // A failed save must not stop the later steps, so it is logged and dropped.
  if (auto saved = co_await save_last_played_position(playback); !saved)
    AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", saved.error()));

  // Added before the progress report, because played and watched time are worked out from the
  // player log. With no known position there is no entry.
  if (auto current = current_position())
    add_log(PlaybackLog{PlaybackLog::Stopped{std::chrono::system_clock::now(), *current}});

  co_await notify_playback_progress();

  // Works on a copy, since update_bookmarks empties the stash itself. This has to precede the
  // service session's close, as the callback request names that session.
  if (auto stash = stashed_bookmarks(); !stash.empty()) {
    if (auto updated = co_await update_bookmarks(std::move(stash)); !updated)
      AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", updated.error()));
  }

  // Only started here, not awaited; the task is counted in report_tasks(), which the exit waits
  // on.
  notify_playback_status(playback.report_tasks(), true);

  // Without an identity or a service session there is nothing to close at the service, and the
  // close counts as successful.
  if (!parts_.request_identity) co_return Result{};
  auto session_id = service_session_id();
  if (!session_id) co_return Result{};
  const auto drm = parts_.request_identity->drm();
  auto closed =
      co_await service_api::close_session(drm, parts_.access_token.value_or(""), std::move(*session_id));
  if (!closed) {
    AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", closed.error()));
    co_return std::unexpected(SessionError::drm_session(std::move(closed.error())));
  }
  co_return Result{};
}

}  // namespace playback
