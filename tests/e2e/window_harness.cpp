// The agent with its window as the built program runs it, with a probe of the test's in every
// document of the main window after the player-bridge script, and the development settings the
// program applies (VANTELO_DEV_CERT_SETTINGS and the test builds' own). Environment:
//   WINDOW_TEST_APP_ID  the single-instance name (a second start with it hands over its link)
//   WINDOW_TEST_PROBE   the probe's script
//   WINDOW_TEST_LINK_API_HOST, WINDOW_TEST_LINK_API_KEY, WINDOW_TEST_LINK_CA_FILE
//                       the service host that resolves link codes, its key, its certificate
//                       authority (the build's host and key when unset)

#include <cstdlib>
#include <string>

#include "dev_settings/dev_cert_settings.hpp"
#include "dev_settings/test_service_settings.hpp"
#include "links/desktop_links.hpp"
#include "log/log.hpp"
#include "pages/asset_lookup.hpp"
#include "startup/agent_run.hpp"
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
  // The development settings the program applies: a test's certificate bundle, its services.
  if (auto applied = desktop::apply_dev_cert_settings(); !applied) desktop::fatal(applied.error());
  if (auto applied = desktop::apply_test_service_settings(); !applied) desktop::fatal(applied.error());
  auto options = desktop::window_options();
  options.application_id = env("WINDOW_TEST_APP_ID");
  options.player_bridge_script += "\n" + env("WINDOW_TEST_PROBE");
  if (const auto api_host = env("WINDOW_TEST_LINK_API_HOST"); !api_host.empty()) {
    auto links = desktop::LinkSettings::from_build(argv[0]);
    links.resolve.api_host = api_host;
    links.resolve.api_key = env("WINDOW_TEST_LINK_API_KEY");
    if (const auto ca = env("WINDOW_TEST_LINK_CA_FILE"); !ca.empty()) links.resolve.ca_file = ca;
    options.links = std::move(links);
  }
  return desktop::run_window(desktop::window_module_or_exit(), argc, argv, std::move(options),
                             desktop::ui_asset_lookup());
}
