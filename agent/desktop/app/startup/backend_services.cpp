/*
 * Starts the backend and adapts its state to the interfaces the desktop shell expects. One shared
 * StateServices object owns the state and the adapters over it, and the returned DesktopBackend
 * carries raw pointers into that object together with the shared pointer that keeps it alive.
 * Stream requests go to the state's router in-process, and their answers come back as a status,
 * headers and a body read frame by frame.
 */
#include "startup/backend_services.hpp"

#include <array>
#include <memory>

#include <fmt/format.h>

#include "agent_backend/app.hpp"
#include "base/try.hpp"
#include "playback/client.hpp"
#include "runtime/runtime.hpp"
#include "session/default_handler.hpp"

namespace desktop {
namespace {

using boost::asio::awaitable;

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
    // A read of zero bytes is the end of the body. If each read fills the buffer as far as it can,
    // 10,000 bytes arrive as frames of 4,096, 4,096 and 1,808.
    if (read == 0) co_return std::nullopt;
    co_return std::string(buffer.data(), read);
  }

 private:
  std::unique_ptr<http_server::BodySource> source_;
};

// A body already in memory, handed over whole as a single frame. An empty one gives no frame, just
// the end.
class HeldBody final : public desktop::BodyFrames {
 public:
  explicit HeldBody(std::string body) : body_(std::move(body)) {}
  awaitable<std::optional<std::expected<std::string, std::string>>> next() override {
    if (sent_ || body_.empty()) co_return std::nullopt;
    // The flag marks the end because a moved-from string need not be empty.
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
    // Only path and query reach the router. No '?' is added here, so search() has to bring its
    // own.
    request.target = std::string(uri.pathname()) + std::string(uri.search());
    for (const auto& [name, value] : headers) request.headers.add(name, value);
    auto response = co_await state_.stream_router(std::move(request));
    desktop::RouteAnswer answer;
    answer.status = response.status;
    answer.headers = response.headers.fields();
    // A response with a stream is read from that stream, and its `body` is not used.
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
    // The comparison is exact, so a "file" address, for example, returns an error before any
    // handler is opened.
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
  // Must stay the first member: the others are built from `*state`, and members are destroyed in
  // reverse order, so the state goes after those that refer to it.
  std::shared_ptr<agent_backend::AppState> state;
  LocalServer info;
  playback::Client sessions;
  StateStreams streams;
};

}  // namespace

std::expected<desktop::DesktopBackend, std::string> start_desktop_backend(
    const std::string& token, const std::filesystem::path& data_dir, agent_backend::AssetLookup assets) {
  // Blocks the calling thread until the backend has started or failed.
  auto started = runtime::block_on(agent_backend::start_backend(token, data_dir, std::move(assets)));
  if (!started) return std::unexpected(started.error().to_string());
  (*started)->playback->set_url_launcher(std::make_shared<WebPageLauncher>());
  auto services = std::make_shared<StateServices>(std::move(*started));
  // Holds the state itself, so stopping works even after the services object is gone.
  auto stop = [state = services->state] { runtime::block_on(agent_backend::stop_backend(state)); };
  // The pointers aim into the heap object, so copying or moving the DesktopBackend leaves them
  // valid as long as one copy of `services` remains.
  return desktop::DesktopBackend{&services->info, &services->sessions, &services->streams, std::move(stop),
                                 services};
}

}  // namespace desktop
