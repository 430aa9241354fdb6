// The agent's desktop side from start to exit: single instance, setup with the backend, the main
// window on the local server, the page commands, the secure-vod scheme, closing and restart.
// Declared here, where the app room (which loads the window module) and the window room (which
// defines it, window/entry/run_desktop.cpp) both see it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/plugin_commands.hpp"
#include "commands/services.hpp"
#include "links/desktop_links.hpp"
#include "schemes/stream_router.hpp"

namespace desktop {

// What the backend start hands the shell.
struct DesktopBackend {
  BackendInfo* info = nullptr;
  ::playback::Client* playback = nullptr;
  StreamRouter* streams = nullptr;
  // At exit, after the sessions are closed: stops the servers and closes the databases.
  std::function<void()> stop;
  // Keeps the objects above (none: they live until the process ends). The program holds a copy
  // until its runtime has ended, since the runtime's tasks may reach them until then.
  std::shared_ptr<const void> owner;
};

// Starts the backend with the run's token and the application data directory and returns once
// its plain HTTP server listens.
using StartBackend = std::function<std::expected<DesktopBackend, std::string>(
    const std::string& token, const std::filesystem::path& data_dir)>;

struct DesktopOptions {
  std::string application_id = "com.halvik.tessaro.agent";
  std::string product_name = "Vantelo";
  // Empty: the user's data folder joined with the application identifier (session::app_data_dir).
  std::filesystem::path data_dir;
  // Injected at the start of every document of the main window, frames included.
  std::string player_bridge_script;
  // The service's site origins, which windows may show besides the agent's own pages; the
  // build's (AGENT_SERVICE_SITE_ORIGINS) when absent.
  std::optional<std::vector<std::string>> site_origins;
  // Hosts, keys and the program file of deep links and updates; the build's when absent.
  std::optional<LinkSettings> links;
  // The run's token (the program's is run_token's; never empty): the agent's own pages show it
  // to the local server, whose requests the window marks with it.
  std::string token;
};

// Runs the agent; returns the process's exit code.
int run_desktop(int argc, char** argv, DesktopOptions options, StartBackend start_backend);
using RunDesktop = decltype(run_desktop);

}  // namespace desktop

// The module's one entry point, found by this name once the module is loaded: desktop::run_desktop.
extern "C" int agent_window_run(int argc, char** argv, desktop::DesktopOptions options,
                                desktop::StartBackend start_backend);
