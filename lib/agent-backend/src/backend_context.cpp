#include "backend_context.hpp"

#include "log/log.hpp"

namespace agent_backend {
namespace {

// A URL of the state; the TLS one holds the build's host name, so a host setting that makes no
// URL falls back to the plain server's address, which always parses.
url::Url parse_own_url(const AppState& state, const std::string& text) {
  if (auto parsed = url::Url::parse(text)) return std::move(*parsed);
  AGENT_LOG_ERROR("agent_backend::app", "local server URL does not parse", logging::field("url", text));
  return *url::Url::parse(state.localhost_http_url());
}

class StateBackendContext final : public playback::BackendContext {
 public:
  explicit StateBackendContext(const AppState& state) : state_(state) {}

  std::uint16_t http_port() const override { return state_.http_port; }
  url::Url host_url() const override { return parse_own_url(state_, state_.host_url()); }
  std::filesystem::path logs_dir() const override { return state_.logs_dir(); }
  std::shared_ptr<content::ContentManager> content() const override { return state_.content_manager; }

 private:
  const AppState& state_;
};

}  // namespace

std::shared_ptr<playback::BackendContext> make_backend_context(const AppState& state) {
  return std::make_shared<StateBackendContext>(state);
}

}  // namespace agent_backend
