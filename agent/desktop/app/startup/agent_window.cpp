/*
 * Runs the desktop shell over the real backend and shuts the runtime down once the shell returns.
 * The shell calls back with a token and data folder to start the backend, and a copy of the result
 * is kept here for the shutdown.
 */
#include "startup/agent_window.hpp"

#include <optional>

#include "app_config/app_config.hpp"
#include "dev_settings/test_service_settings.hpp"
#include "runtime/runtime.hpp"
#include "startup/backend_services.hpp"
#include "startup/data_dir.hpp"
#include "webview/player_bridge.hpp"

namespace desktop {

desktop::DesktopOptions window_options() {
  desktop::DesktopOptions options;
  options.application_id = std::string(app_config::kIdentifier);
  options.product_name = std::string(app_config::kProductName);
  // None: the window's setup finds none either and says why.
  if (auto data_dir = app_data_dir()) options.data_dir = std::move(*data_dir);
  options.player_bridge_script = desktop::player_bridge_script();
  options.site_origins = test_site_origins();
  return options;
}

int run_window(desktop::RunDesktop& run_desktop, int argc, char** argv, desktop::DesktopOptions options,
               agent_backend::AssetLookup assets) {
  // Declared outside the callback so that the services are still alive when runtime::shutdown()
  // runs below; tasks of the runtime may use them until then.
  std::optional<desktop::DesktopBackend> started;
  const int code =
      run_desktop(argc, argv, std::move(options),
                  [&assets, &started](const std::string& token, const std::filesystem::path& data_dir) {
                    // `assets` is copied for the call, so the captured original stays intact.
                    auto backend = start_desktop_backend(token, data_dir, assets);
                    if (backend) started = *backend;
                    return backend;
                  });
  runtime::shutdown();
  return code;
}

}  // namespace desktop
