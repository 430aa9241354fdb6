// Closing one session, every session, and every session at exit.
#include <mutex>

#include "base/quote.hpp"
#include "log/log.hpp"
#include "playback/client.hpp"
#include "playback/offline_logs.hpp"
#include "runtime/blocking.hpp"
#include "runtime/time.hpp"

namespace playback {
namespace {

struct LaunchError {
  std::string message;
  std::string debug() const { return "UrlLauncher(" + base::debug_quote(message) + ")"; }
};

// Hands the item's return page to the system's URL handler. Only web pages: the address comes
// from the page that opened the media, and a handler opens whatever it is given. The handler
// reads the desktop's settings and starts a program: blocking work, kept off the loop.
boost::asio::awaitable<void> open_return_page(const Playback& playback, const PlaybackSession& session) {
  auto cfg = service_records::ItemCfg::from_url(session.url());
  if (!cfg || !cfg->return_url) co_return;
  const auto scheme = cfg->return_url->scheme();
  if (scheme != "http" && scheme != "https") co_return;
  auto launcher = playback.url_launcher();
  std::expected<void, std::string> launched = std::unexpected("no URL handler installed");
  if (launcher) {
    // Named first: GCC 12 destroys a temporary lambda inside a co_await expression twice.
    auto launch = [launcher, page = *cfg->return_url] { return launcher->launch(page); };
    launched = co_await runtime::spawn_blocking(std::move(launch));
  }
  if (!launched)
    AGENT_LOG_WARN("agent_backend::session", "",
                   logging::debug_field("e", LaunchError{std::move(launched.error())}));
}

// The ids of a close-all run that have not been closed to the end yet.
class Pending {
 public:
  explicit Pending(std::vector<std::string> ids) : ids_(std::move(ids)) {}
  void done(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::erase(ids_, id);
  }
  std::vector<std::string> ids() const {
    std::lock_guard lock(mutex_);
    return ids_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ids_;
};

boost::asio::awaitable<void> close_each(Playback& playback, std::vector<std::string> ids,
                                        std::shared_ptr<Pending> pending) {
  for (const auto& id : ids) {
    auto closed = co_await close_playback_session(playback, id, PlaybackFinishReason::UserExited);
    if (!closed) AGENT_LOG_WARN("agent_app", "", logging::debug_field("e", closed.error()));
    if (pending) pending->done(id);
  }
}

std::vector<std::string> ids_of(const std::vector<std::shared_ptr<PlaybackSession>>& sessions) {
  std::vector<std::string> ids;
  for (const auto& session : sessions) ids.push_back(session->id());
  return ids;
}

// The positions go to the content records first, one quick write each, before the closes wait on
// the network: a session that the exit's limit cuts off still leaves its position.
boost::asio::awaitable<void> store_positions_then_close(
    Playback& playback, std::vector<std::shared_ptr<PlaybackSession>> sessions,
    std::shared_ptr<Pending> pending) {
  for (const auto& session : sessions) {
    session->fix_last_played_position(PlaybackFinishReason::UserExited);
    (void)co_await session->save_last_played_position(playback);  // a failure is logged there
  }
  co_await close_each(playback, ids_of(sessions), std::move(pending));
}

}  // namespace

boost::asio::awaitable<std::expected<void, SessionError>> close_playback_session(
    Playback& playback, std::string id, std::optional<PlaybackFinishReason> reason) {
  auto session = playback.sessions().remove(id);
  if (!session) co_return std::unexpected(SessionError::session_not_found(std::move(id)));
  co_await open_return_page(playback, *session);
  if (reason) session->finish(playback, *reason);
  co_return co_await session->close(playback);
}

boost::asio::awaitable<std::expected<void, SessionError>> close_video_stream(Playback& playback,
                                                                             url::Url stream_url) {
  auto id = playback_session_id(stream_url);
  if (!id) co_return std::unexpected(SessionError::invalid_stream_url(std::string(stream_url.href())));
  co_return co_await close_playback_session(playback, std::move(*id), std::nullopt);
}

boost::asio::awaitable<void> close_all_sessions(Playback& playback) {
  co_await close_each(playback, ids_of(playback.sessions().snapshot()), nullptr);
}

boost::asio::awaitable<ExitOutcome> close_all_at_exit(Playback& playback,
                                                      std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto sessions = playback.sessions().snapshot();
  auto pending = std::make_shared<Pending>(ids_of(sessions));
  ExitOutcome outcome;
  if (!sessions.empty()) {
    auto closed =
        co_await runtime::timeout(limit, store_positions_then_close(playback, std::move(sessions), pending));
    if (!closed) outcome.sessions_left = pending->ids();
  }
  const auto left = std::max<std::chrono::steady_clock::duration>(
      deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
  outcome.report_tasks_left = co_await playback.report_tasks().wait(left);
  if (!outcome.sessions_left.empty() || outcome.report_tasks_left > 0) {
    // What is given up is not lost: the sessions not reached are finished, and every run whose
    // finish report is still under way goes to its offline log file for the next start.
    for (const auto& id : outcome.sessions_left)
      if (auto session = playback.sessions().remove(id))
        session->finish(playback, PlaybackFinishReason::UserExited);
    outcome.logs_saved = co_await save_logs_in_flight(playback);
    std::string sessions;
    for (const auto& id : outcome.sessions_left) sessions += (sessions.empty() ? "" : ",") + id;
    AGENT_LOG_WARN("agent_app", "gave up waiting for playback sessions at exit",
                   logging::field("sessions", sessions),
                   logging::display_field("report_tasks", outcome.report_tasks_left),
                   logging::display_field("logs_saved", outcome.logs_saved));
  }
  co_return outcome;
}

}  // namespace playback
