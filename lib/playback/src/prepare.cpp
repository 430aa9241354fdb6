/*
 * Creates the service session for a playback and stores its id and settings, which later reports
 * need. With no request identity it succeeds without contacting the service.
 */
#include "log/log.hpp"
#include "playback/session.hpp"
#include "service_api/api_client.hpp"
#include "sys_info/sys_info.hpp"

namespace playback {

boost::asio::awaitable<std::expected<void, SessionError>> PlaybackSession::prepare() {
  if (!parts_.request_identity) co_return std::expected<void, SessionError>{};
  service_records::CreateSessionRequest request{std::string(sys_info::os_version()),
                                                std::string(sys_info::os_architecture())};
  const auto drm = parts_.request_identity->drm();
  const std::string token = parts_.access_token.value_or("");
  auto created = co_await service_api::create_session(drm, token, request);
  if (!created) {
    // The error is read here and for the log line before the return moves it away.
    set_error(AgentError::from_api_error(created.error()));
    AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", created.error()));
    co_return std::unexpected(SessionError::drm_session(std::move(created.error())));
  }
  {
    // The block releases this lock before the offline log's mutex is taken, so the two are not
    // held together here.
    std::lock_guard lock(service_mutex_);
    service_session_ = ServiceSession{std::move(created->session_id), std::move(created->settings)};
  }
  auto id = service_session_id();
  std::lock_guard lock(offline_log_mutex_);
  // Ties the current run's item to the service session, so a log delivered later still carries the
  // id.
  if (id && offline_log_ && !offline_log_->items.empty()) offline_log_->items.back().session_id = *id;
  co_return std::expected<void, SessionError>{};
}

}  // namespace playback
