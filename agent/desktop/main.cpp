/*
 * Starts the agent in a fixed order: logging first, so the later steps can report through it, then
 * the descriptor limit and the two development settings, whose errors are logged without stopping
 * the start. The asset lookup is built last and moved into either the headless or the window run,
 * depending on the environment.
 */
#include <sys/resource.h>

#include <cstdlib>

#include "dev_settings/dev_cert_settings.hpp"
#include "dev_settings/test_service_settings.hpp"
#include "log/log.hpp"
#include "pages/asset_lookup.hpp"
#include "startup/agent_run.hpp"
#include "startup/fatal.hpp"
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
    // A variable set to an empty string counts as unset.
    if (const char* value = std::getenv(name); value && *value) return true;
  }
  return false;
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
  // The window module is asked for only after this check, so a headless run does not need it.
  if (!has_display()) return desktop::run_headless(std::move(assets));

  return desktop::run_window(desktop::window_module_or_exit(), argc, argv, desktop::window_options(),
                             std::move(assets));
}
