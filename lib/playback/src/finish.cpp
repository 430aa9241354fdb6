// The finish of a playback and its report, which keeps the run in the offline log when it cannot
// be delivered.
#include <mutex>

#include "log/log.hpp"
#include "playback/offline_logs.hpp"
#include "playback/playback.hpp"
#include "playback/session.hpp"
#include "report_figures.hpp"
#include "service_api/callback.hpp"

namespace playback {
namespace {

// Everything the report needs, gathered by finish() before the task starts, so that delivery can
// go on after the session is gone.
struct FinishReport {
  service_api::NotifyPlaybackFinish body;  // all but the session id
  std::optional<std::string> session_id;
  std::optional<service_records::CallbackSettings> callback;
  std::optional<OfflinePlaybackLog> log;
  std::uint64_t in_flight = 0;  // the log's key in logs_in_flight
};

// Owns the report whole; holds no reference to the session.
boost::asio::awaitable<void> send_playback_finish(FinishReport report,
                                                  std::shared_ptr<LogsInFlight> logs_in_flight,
                                                  std::shared_ptr<BackendContext> backend) {
  // Sending takes both a session id and callback settings; if either is missing, control goes
  // straight to keeping the log.
  if (report.session_id && report.callback) {
    report.body.session_id = std::move(*report.session_id);
    // The body is moved out here, but the log is a separate member and is still whole if the send
    // fails.
    const service_api::CallbackRequest request = std::move(report.body);
    auto sent = co_await service_api::send_callback(*report.callback, request);
    if (sent) {
      // Once delivered, the run needs no offline copy, so its log is dropped and never written to
      // disk from here.
      logs_in_flight->drop(report.in_flight);
      co_return;
    }
    AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", sent.error()));
  }
  if (!report.log) co_return;
  logs_in_flight->drop(report.in_flight);
  if (!backend) {
    AGENT_LOG_ERROR("agent_backend::session", "no backend to keep the offline log");
    co_return;
  }
  const auto logs_dir = backend->logs_dir();
  // The save has to finish first: the pass that follows lists the folder, so it also picks up the
  // record just written.
  co_await save_offline_log(logs_dir, *report.log);
  co_await send_offline_playback_logs(logs_dir);
}

}  // namespace

// take_all() empties the table, so a second call does not write the same logs again. The result
// counts logs handed to save_offline_log(), which reports file errors to the log and not to its
// caller.
boost::asio::awaitable<std::size_t> save_logs_in_flight(const Playback& playback) {
  auto logs = playback.logs_in_flight()->take_all();
  if (logs.empty()) co_return 0;
  auto backend = playback.backend();
  if (!backend) co_return 0;
  const auto logs_dir = backend->logs_dir();
  for (const auto& log : logs) co_await save_offline_log(logs_dir, log);
  co_return logs.size();
}

// Ended stores zero in place of the position reached. For other reasons an unknown position leaves
// the earlier value as it was.
void PlaybackSession::fix_last_played_position(PlaybackFinishReason reason) {
  const auto current = current_position();
  if (reason == PlaybackFinishReason::Ended) set_last_played_position(Duration{});
  else if (current) set_last_played_position(*current);
}

// The last played position is updated in any case; without a caller identity or a known duration
// there is no report, and the offline log stays in the session.
void PlaybackSession::finish(Playback& playback, PlaybackFinishReason reason) {
  // Read separately for the report: a playback that ends at 90 s stores 0 as last played but
  // reports 90 s.
  const auto current = current_position();
  fix_last_played_position(reason);

  const auto& identity = caller_identity();
  if (!identity) return;
  const auto duration = this->duration();
  if (!duration) return;

  FinishReport report;
  auto& body = report.body;
  set_report_figures(body, *this, *identity, current.value_or(Duration{}), *duration);
  body.reason = reason;
  report.session_id = service_session_id();
  report.callback = callback_settings();
  {
    std::lock_guard lock(offline_log_mutex_);
    if (offline_log_ && !offline_log_->items.empty()) {
      auto& item = offline_log_->items.back();
      // Copied from the report body, so the stored item and the report sent show the same figures.
      copy_report_figures(item, body);
      item.finish_reason = reason;
      item.stopped_at = std::chrono::system_clock::now();
    }
    // Takes the log out of the session, so later progress or status calls cannot change it and a
    // second finish() has no log to store.
    report.log = std::exchange(offline_log_, std::nullopt);
  }
  // Registered before the task is spawned, so that save_logs_in_flight() finds the log even if the
  // task has not run yet. The table gets its own copy.
  if (report.log) report.in_flight = playback.logs_in_flight()->add(*report.log);
  playback.report_tasks().spawn(
      send_playback_finish(std::move(report), playback.logs_in_flight(), playback.backend()));
}

}  // namespace playback
