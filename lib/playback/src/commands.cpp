// The session side of the player's commands: look the session up by its stream URL, run one
// operation, log what failed.
#include "base/try.hpp"
#include "log/log.hpp"
#include "playback/client.hpp"
#include "playback/offline_logs.hpp"
#include "playback/session_table.hpp"

namespace playback {

std::expected<std::optional<service_records::Settings>, AgentError> get_session_settings(
    Playback& playback, const url::Url& stream_url) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback.sessions(), stream_url));
  return session->settings();
}

std::expected<void, AgentError> update_current_position(Playback& playback, const url::Url& stream_url,
                                                        Duration position) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback.sessions(), stream_url));
  session->set_current_position(position);
  return {};
}

std::expected<void, AgentError> add_session_log(Playback& playback, const url::Url& stream_url,
                                                PlaybackLog log) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback.sessions(), stream_url));
  session->add_log(std::move(log));
  return {};
}

boost::asio::awaitable<std::expected<void, AgentError>> notify_playback_progress(Playback& playback,
                                                                                 url::Url stream_url) {
  AGENT_CO_ASSIGN_OR_RETURN(auto session, get_session(playback.sessions(), stream_url));
  co_await session->notify_playback_progress();
  co_return std::expected<void, AgentError>{};
}

std::expected<void, AgentError> notify_playback_finish(Playback& playback, const url::Url& stream_url,
                                                       PlaybackFinishReason reason) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback.sessions(), stream_url));
  session->finish(playback, reason);
  return {};
}

std::expected<void, AgentError> stash_bookmarks(Playback& playback, const url::Url& stream_url,
                                                std::vector<Bookmark> bookmarks) {
  AGENT_ASSIGN_OR_RETURN(auto session, get_session(playback.sessions(), stream_url));
  session->stash_bookmarks(std::move(bookmarks));
  return {};
}

boost::asio::awaitable<std::expected<void, AgentError>> update_bookmarks(Playback& playback,
                                                                         url::Url stream_url,
                                                                         std::vector<Bookmark> bookmarks) {
  AGENT_CO_ASSIGN_OR_RETURN(auto session, get_session(playback.sessions(), stream_url));
  auto updated = co_await session->update_bookmarks(std::move(bookmarks));
  if (!updated) {
    AGENT_LOG_ERROR("agent_backend::client", updated.error().to_string());
    co_return std::unexpected(updated.error().to_agent_error());
  }
  co_return std::expected<void, AgentError>{};
}

boost::asio::awaitable<std::expected<std::vector<Bookmark>, AgentError>> get_bookmarks(Playback& playback,
                                                                                       url::Url stream_url) {
  AGENT_CO_ASSIGN_OR_RETURN(auto session, get_session(playback.sessions(), stream_url));
  auto got = co_await session->get_bookmarks();
  if (!got) {
    AGENT_LOG_ERROR("agent_backend::client", got.error().to_string());
    co_return std::unexpected(got.error().to_agent_error());
  }
  co_return std::move(*got);
}

boost::asio::awaitable<void> send_offline_playback_logs_command(const Playback& playback) {
  const auto& backend = playback.backend();
  if (!backend) co_return;
  auto sent = co_await send_offline_playback_logs(backend->logs_dir());
  if (!sent)
    AGENT_LOG_ERROR("agent_backend::client", "", logging::display_field("e", send_error_debug(sent.error())));
}

}  // namespace playback
