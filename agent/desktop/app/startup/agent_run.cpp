/*
 * Runs the agent once, either under the desktop shell or headless until an exit signal. Both ways
 * put a RunBackend on the stack, start the backend through it and rely on its destructor to shut
 * the runtime down last. With a window the shell decides when to start, through a callback;
 * headless, the steps follow each other here.
 */
#include "startup/agent_run.hpp"

#include <optional>

#include "app_config/app_config.hpp"
#include "dev_settings/dev_settings.hpp"
#include "dev_settings/test_service_settings.hpp"
#include "exit/close_windows.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "startup/backend_services.hpp"
#include "startup/data_dir.hpp"
#include "startup/exit_signal.hpp"
#include "startup/fatal.hpp"
#include "state/private_dir.hpp"
#include "webview/player_bridge.hpp"

namespace desktop {
namespace {

// The backend of one run. At the run's end the runtime stops, and only then goes what the start
// handed out: the runtime's tasks may reach it until they end.
class RunBackend {
 public:
  explicit RunBackend(agent_backend::AssetLookup assets) : assets_(std::move(assets)) {}
  // A destructor's body runs before the members are destroyed, so `kept_` still holds the services
  // while the runtime stops. A copy would shut the runtime down a second time, hence the deleted
  // copy operations.
  ~RunBackend() { runtime::shutdown(); }
  RunBackend(const RunBackend&) = delete;
  RunBackend& operator=(const RunBackend&) = delete;

  std::expected<DesktopBackend, std::string> start(const std::string& token,
                                                   const std::filesystem::path& data_dir) {
    auto started = start_desktop_backend(token, data_dir, assets_);
    // This copy shares ownership of the services, so they outlive the caller's own DesktopBackend.
    if (started) kept_ = *started;
    return started;
  }

 private:
  agent_backend::AssetLookup assets_;
  std::optional<DesktopBackend> kept_;
};

}  // namespace

desktop::DesktopOptions window_options() {
  desktop::DesktopOptions options;
  options.application_id = std::string(app_config::kIdentifier);
  options.product_name = std::string(app_config::kProductName);
  // None: the window's setup finds none either and says why.
  if (auto data_dir = app_data_dir()) options.data_dir = std::move(*data_dir);
  options.player_bridge_script = desktop::player_bridge_script();
  options.site_origins = test_site_origins();
  options.token = run_token(RunKind::kWithWindow);
  return options;
}

int run_window(desktop::RunDesktop& run_desktop, int argc, char** argv, desktop::DesktopOptions options,
               agent_backend::AssetLookup assets) {
  RunBackend backend(std::move(assets));
  return run_desktop(argc, argv, std::move(options),
                     [&backend](const std::string& token, const std::filesystem::path& data_dir) {
                       return backend.start(token, data_dir);
                     });
}

int run_headless(agent_backend::AssetLookup assets) {
  RunBackend backend(std::move(assets));
  const std::string token = run_token(RunKind::kWithoutWindow);
  const auto data_dir = app_data_dir();
  // fatal leaves without unwinding, so on these failures the destructor of `backend` does not run.
  if (!data_dir) fatal("Failed to setup app: " + data_dir.error());
  if (auto made = make_private_dir(*data_dir); !made) fatal("Failed to setup app: " + made.error());
  auto started = backend.start(token, *data_dir);
  if (!started) fatal("Failed to setup app: " + started.error());
  started->info->set_trusted_user_agent(trusted_user_agent(token));

  const int signal = wait_for_exit_signal();
  AGENT_LOG_INFO("agent_app", "exit requested", logging::field("signal", signal));
  // Sessions are closed while the backend still runs. stop() then blocks on the runtime, so it has
  // to precede the shutdown in the destructor of `backend`.
  close_sessions_at_exit(*started->playback);
  started->stop();
  return 0;
}

}  // namespace desktop
