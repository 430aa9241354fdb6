// The status and progress reports of a session.
#include "log/log.hpp"
#include "playback/detached_tasks.hpp"
#include "playback/session.hpp"
#include "report_figures.hpp"
#include "service_api/callback.hpp"

namespace playback {
namespace {

// Owns copies of everything it sends; touches no session state.
boost::asio::awaitable<void> send_playback_status(service_api::NotifyPlaybackStatus status,
                                                  std::optional<std::string> session_id,
                                                  std::optional<service_records::CallbackSettings> callback) {
  // Without a service session or callback settings nothing is sent; the time stamped in the
  // offline log remains.
  if (!session_id || !callback) co_return;
  status.session_id = std::move(*session_id);
  // Taken when the task runs, so it can be slightly later than the time the offline log took at
  // the call.
  status.created_at = std::chrono::system_clock::now();
  const service_api::CallbackRequest request = std::move(status);
  auto sent = co_await service_api::send_callback(*callback, request);
  if (!sent) AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", sent.error()));
}

}  // namespace

// Stamps the run's log item at once and leaves the sending to a spawned task, so the caller does
// not wait for the network. Without a caller identity neither happens.
void PlaybackSession::notify_playback_status(ReportTasks& tasks, bool stopped) {
  const auto& identity = caller_identity();
  if (!identity) return;
  service_api::NotifyPlaybackStatus status;
  status.app_id = identity->app_id;
  status.user_id = identity->user_id;
  status.user_data = parts_.user_data;
  status.media_url = std::string(identity->report_media_url().href());
  status.status = stopped ? service_api::PlaybackStatus::Stopped : service_api::PlaybackStatus::Started;
  {
    std::lock_guard lock(offline_log_mutex_);
    if (offline_log_ && !offline_log_->items.empty()) {
      // The last item is the current run; the flag selects which of its two times is set, and the
      // other is left alone.
      auto& item = offline_log_->items.back();
      (stopped ? item.stopped_at : item.started_at) = std::chrono::system_clock::now();
    }
  }
  // The task receives its own values, so it may outlive the session.
  tasks.spawn(send_playback_status(std::move(status), service_session_id(), callback_settings()));
}

// Unlike the status report, this one is awaited by its caller. The session is read only before the
// send; after that the coroutine uses its own locals.
boost::asio::awaitable<void> PlaybackSession::notify_playback_progress() {
  const auto& identity = caller_identity();
  if (!identity) co_return;
  const auto duration = this->duration();
  if (!duration) co_return;
  service_api::NotifyPlaybackProgress report;
  // A position that is not known is reported as zero, whereas an unknown duration has already
  // ended the call.
  set_report_figures(report, *this, *identity, current_position().value_or(Duration{}), *duration);
  {
    // Recorded before the checks below, so the offline log has the figures even when nothing can
    // be sent. The block ends the lock before co_await, since a mutex must not be held across a
    // suspension that may resume on another thread.
    std::lock_guard lock(offline_log_mutex_);
    if (offline_log_ && !offline_log_->items.empty()) copy_report_figures(offline_log_->items.back(), report);
  }
  auto session_id = service_session_id();
  if (!session_id) co_return;
  auto callback = callback_settings();
  if (!callback) co_return;
  // set_report_figures() does not fill in the session id, so it is added just before sending.
  report.session_id = std::move(*session_id);
  const service_api::CallbackRequest request = std::move(report);
  auto sent = co_await service_api::send_callback(*callback, request);
  if (!sent) AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", sent.error()));
}

}  // namespace playback
