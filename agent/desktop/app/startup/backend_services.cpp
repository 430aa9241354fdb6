#include "startup/backend_services.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "agent_backend/app.hpp"
#include "base/try.hpp"
#include "log/log.hpp"
#include "playback/client.hpp"
#include "runtime/runtime.hpp"
#include "service_records/session_records.hpp"
#include "session/default_handler.hpp"

namespace desktop {
namespace {

using boost::asio::awaitable;
using desktop::AgentFailure;
using desktop::Outcome;

AgentFailure failure(const playback::AgentError& e) { return desktop::agent_failure(e); }

Outcome<void> outcome(const std::expected<void, playback::AgentError>& done) {
  if (!done) return std::unexpected(failure(done.error()));
  return {};
}

// The page commands over the playback sessions.
class SessionCommands final : public desktop::PlaybackCommands {
 public:
  explicit SessionCommands(playback::Playback& playback) : playback_(playback) {}
  Outcome<std::optional<std::string>> get_session_settings(const url::Url& stream_url) override {
    AGENT_ASSIGN_OR_RETURN(auto settings, playback::get_session_settings(playback_, stream_url), failure);
    if (!settings) return std::optional<std::string>{};
    auto text = service_records::write_settings(settings);
    if (!text)
      return std::unexpected(AgentFailure{
          fmt::format("Unexpected {{ name: \"Settings\", description: \"{}\" }}", text.error().to_string()),
          std::string(text.error().to_string())});
    return std::optional<std::string>(std::move(*text));
  }
  Outcome<void> update_current_position(const url::Url& stream_url,
                                        service_records::Duration position) override {
    return outcome(playback::update_current_position(playback_, stream_url, position));
  }
  Outcome<void> add_session_log(const url::Url& stream_url,
                                const service_records::PlaybackLog& log) override {
    return outcome(playback::add_session_log(playback_, stream_url, log));
  }

  awaitable<Outcome<std::string>> open_video_stream(const url::Url& media_url) override {
    auto stream = co_await playback::open_video_stream(playback_, media_url);
    co_return std::string(stream.href());
  }
  awaitable<Outcome<void>> close_video_stream(const url::Url& stream_url) override {
    auto closed = co_await playback::close_video_stream(playback_, stream_url);
    if (!closed) co_return std::unexpected(failure(closed.error().to_agent_error()));
    co_return Outcome<void>{};
  }
  awaitable<std::optional<AgentFailure>> get_session_error(const url::Url& stream_url) override {
    auto session = playback::get_session(playback_.sessions(), stream_url);
    if (session) co_return std::nullopt;
    co_return failure(session.error());
  }
  awaitable<Outcome<std::vector<service_records::Subtitle>>> get_subtitles(
      const url::Url& stream_url) override {
    AGENT_CO_ASSIGN_OR_RETURN(auto session, playback::get_session(playback_.sessions(), stream_url), failure);
    co_return session->subtitles();
  }
  awaitable<Outcome<std::vector<service_records::Bookmark>>> get_bookmarks(
      const url::Url& stream_url) override {
    AGENT_CO_ASSIGN_OR_RETURN(auto got, co_await playback::get_bookmarks(playback_, stream_url), failure);
    co_return got;
  }
  awaitable<Outcome<void>> stash_bookmarks(const url::Url& stream_url,
                                           std::vector<service_records::Bookmark> bookmarks) override {
    co_return outcome(playback::stash_bookmarks(playback_, stream_url, std::move(bookmarks)));
  }
  awaitable<Outcome<void>> update_bookmarks(const url::Url& stream_url,
                                            std::vector<service_records::Bookmark> bookmarks) override {
    co_return outcome(co_await playback::update_bookmarks(playback_, stream_url, std::move(bookmarks)));
  }
  awaitable<Outcome<void>> update_duration(const url::Url& stream_url,
                                           service_records::Duration duration) override {
    auto session = playback::get_session(playback_.sessions(), stream_url);
    if (!session) co_return std::unexpected(failure(session.error()));
    (*session)->set_duration(duration);
    const auto content_id = (*session)->content_id();
    const auto& backend = playback_.backend();
    if (!content_id || !backend) co_return Outcome<void>{};
    auto stored = co_await backend->content()->set_duration(content::ItemId(*content_id), duration);
    if (!stored) {
      AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", stored.error()));
      const auto error = playback::SessionError::content(stored.error());
      AGENT_LOG_ERROR("agent_backend::client", error.to_string());
      co_return std::unexpected(failure(error.to_agent_error()));
    }
    co_return Outcome<void>{};
  }
  awaitable<Outcome<void>> notify_playback_progress(const url::Url& stream_url) override {
    auto reported = co_await playback::notify_playback_progress(playback_, stream_url);
    if (!reported) AGENT_LOG_ERROR("agent_app", reported.error().to_string());
    co_return outcome(reported);
  }
  awaitable<Outcome<void>> notify_playback_finish(const url::Url& stream_url,
                                                  service_records::PlaybackFinishReason reason) override {
    auto finished = playback::notify_playback_finish(playback_, stream_url, reason);
    if (!finished) AGENT_LOG_WARN("agent_app", finished.error().to_string());
    co_return outcome(finished);
  }
  awaitable<void> send_offline_playback_logs() override {
    co_await playback::send_offline_playback_logs_command(playback_);
  }
  awaitable<void> close_all_sessions() override { co_await playback::close_all_sessions(playback_); }
  // Sessions not closed in time are finished without waiting, and finish reports still under
  // way go to their offline log files (the library logs what it gave up).
  awaitable<bool> close_all_at_exit(std::chrono::milliseconds limit) override {
    const auto outcome = co_await playback::close_all_at_exit(playback_, limit);
    co_return outcome.sessions_left.empty() && outcome.report_tasks_left == 0;
  }

 private:
  playback::Playback& playback_;
};

// The local server's addresses, read from the backend state.
class LocalServer final : public desktop::BackendInfo {
 public:
  explicit LocalServer(agent_backend::AppState& state) : state_(state) {}
  std::string localhost_http_url() const override { return state_.localhost_http_url(); }
  std::string host_url() const override { return state_.host_url(); }
  std::string tls_host_url() const override { return state_.tls_host_url(); }
  void set_trusted_user_agent(std::string user_agent) override {
    state_.set_trusted_user_agent(std::move(user_agent));
  }

 private:
  agent_backend::AppState& state_;
};

// The route's streamed body in frames of at most 4,096 bytes, as the scheme reads it.
class SourceFrames final : public desktop::BodyFrames {
 public:
  explicit SourceFrames(std::unique_ptr<http_server::BodySource> source) : source_(std::move(source)) {}
  awaitable<std::optional<std::expected<std::string, std::string>>> next() override {
    std::array<char, 4096> buffer{};
    AGENT_CO_ASSIGN_OR_RETURN(auto read, co_await source_->read(buffer));
    if (read == 0) co_return std::nullopt;
    co_return std::string(buffer.data(), read);
  }

 private:
  std::unique_ptr<http_server::BodySource> source_;
};

class HeldBody final : public desktop::BodyFrames {
 public:
  explicit HeldBody(std::string body) : body_(std::move(body)) {}
  awaitable<std::optional<std::expected<std::string, std::string>>> next() override {
    if (sent_ || body_.empty()) co_return std::nullopt;
    sent_ = true;
    co_return std::move(body_);
  }

 private:
  std::string body_;
  bool sent_ = false;
};

// The backend state's in-process stream route.
class StateStreams final : public desktop::StreamRouter {
 public:
  explicit StateStreams(agent_backend::AppState& state) : state_(state) {}
  awaitable<desktop::RouteAnswer> get(const url::Url& uri, const desktop::HeaderList& headers) override {
    http_server::Request request;
    request.method = "GET";
    request.target = std::string(uri.pathname()) + std::string(uri.search());
    for (const auto& [name, value] : headers) request.headers.add(name, value);
    auto response = co_await state_.stream_router(std::move(request));
    desktop::RouteAnswer answer;
    answer.status = response.status;
    answer.headers = response.headers.fields();
    if (response.stream) {
      answer.body = std::make_unique<SourceFrames>(std::move(response.stream));
    } else {
      answer.body = std::make_unique<HeldBody>(std::move(response.body));
    }
    co_return answer;
  }

 private:
  agent_backend::AppState& state_;
};

// Return pages are web pages: only http and https addresses reach the system's handler.
class WebPageLauncher final : public playback::UrlLauncher {
 public:
  std::expected<void, std::string> launch(const url::Url& url) override {
    if (url.scheme() != "http" && url.scheme() != "https") {
      return std::unexpected(fmt::format("not a web page: {}", url.href()));
    }
    return desktop::session::open_with_default_handler(std::string(url.href()));
  }
};

// The services over one backend state, which they keep.
struct StateServices {
  explicit StateServices(std::shared_ptr<agent_backend::AppState> started)
      : state(std::move(started)), info(*state), sessions(*state->playback), streams(*state) {}
  std::shared_ptr<agent_backend::AppState> state;
  LocalServer info;
  SessionCommands sessions;
  StateStreams streams;
};

}  // namespace

std::expected<desktop::DesktopBackend, std::string> start_desktop_backend(
    const std::string& token, const std::filesystem::path& data_dir, agent_backend::AssetLookup assets) {
  auto started = runtime::block_on(agent_backend::start_backend(token, data_dir, std::move(assets)));
  if (!started) return std::unexpected(started.error().to_string());
  (*started)->playback->set_url_launcher(std::make_shared<WebPageLauncher>());
  auto services = std::make_shared<StateServices>(std::move(*started));
  auto stop = [state = services->state] { runtime::block_on(agent_backend::stop_backend(state)); };
  return desktop::DesktopBackend{&services->info, &services->sessions, &services->streams, std::move(stop),
                                 services};
}

}  // namespace desktop
