// The agent with its window as the built program runs it, with a probe of the test's in every
// document of the main window after the player-bridge script. Environment:
//   WINDOW_TEST_APP_ID  the single-instance name (a second start with it hands over its link)
//   WINDOW_TEST_PROBE   the probe's script

#include <cstdlib>
#include <string>

#include "dev_settings/dev_cert_settings.hpp"
#include "dev_settings/test_service_settings.hpp"
#include "log/log.hpp"
#include "pages/asset_lookup.hpp"
#include "startup/agent_window.hpp"
#include "startup/fatal.hpp"
#include "window_module/load.hpp"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto installed = logging::init(); !installed) desktop::fatal(installed.error().to_string());
  if (auto applied = desktop::apply_dev_cert_settings(); !applied) desktop::fatal(applied.error());
  if (auto applied = desktop::apply_test_service_settings(); !applied) desktop::fatal(applied.error());
  auto options = desktop::window_options();
  options.application_id = env("WINDOW_TEST_APP_ID");
  options.player_bridge_script += "\n" + env("WINDOW_TEST_PROBE");
  return desktop::run_window(desktop::window_module_or_exit(), argc, argv, std::move(options),
                             desktop::ui_asset_lookup());
}
