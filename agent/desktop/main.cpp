#include <sys/resource.h>

#include <cstdlib>

#include "agent_backend/app.hpp"
#include "dev_settings/dev_cert_settings.hpp"
#include "dev_settings/dev_settings.hpp"
#include "dev_settings/test_service_settings.hpp"
#include "exit/close_windows.hpp"
#include "log/log.hpp"
#include "pages/asset_lookup.hpp"
#include "runtime/runtime.hpp"
#include "startup/agent_window.hpp"
#include "startup/backend_services.hpp"
#include "startup/data_dir.hpp"
#include "startup/exit_signal.hpp"
#include "startup/fatal.hpp"
#include "state/private_dir.hpp"
#include "window_module/load.hpp"

namespace {

// Every loopback connection holds a descriptor; allow as many as the system lets us.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name); value && *value) return true;
  }
  return false;
}

// Without a display there is no window: the local server and the sessions run until SIGINT or
// SIGTERM, with the web view's usual user agent trusted.
int run_headless(agent_backend::AssetLookup assets) {
  const std::string token = desktop::run_token();
  const auto data_dir = desktop::app_data_dir();
  if (!data_dir) desktop::fatal("Failed to setup app: " + data_dir.error());
  if (auto made = desktop::make_private_dir(*data_dir); !made)
    desktop::fatal("Failed to setup app: " + made.error());
  auto started = desktop::start_desktop_backend(token, *data_dir, std::move(assets));
  if (!started) desktop::fatal("Failed to setup app: " + started.error());
  started->info->set_trusted_user_agent(desktop::trusted_user_agent(token));

  const int signal = desktop::wait_for_exit_signal();
  AGENT_LOG_INFO("agent_app", "exit requested", logging::field("signal", signal));
  desktop::close_sessions_at_exit(*started->playback);
  started->stop();
  runtime::shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto installed = logging::init(); !installed) {
    desktop::fatal(installed.error().to_string());
  }
  raise_descriptor_limit();
  if (auto applied = desktop::apply_dev_cert_settings(); !applied)
    AGENT_LOG_ERROR("agent_app", "", logging::display_field("e", applied.error()));
  if (auto applied = desktop::apply_test_service_settings(); !applied)
    AGENT_LOG_ERROR("agent_app", "", logging::display_field("e", applied.error()));
  agent_backend::AssetLookup assets = desktop::ui_asset_lookup();
  if (!has_display()) return run_headless(std::move(assets));

  return desktop::run_window(desktop::window_module_or_exit(), argc, argv, desktop::window_options(),
                             std::move(assets));
}
