// One run of the agent from start to exit, with its window or, without a display, the local
// server alone. Both start the same way: the run's token (run_token), the backend over the data
// folder (start_desktop_backend), and at the end the runtime stopped before the backend's
// services go.
#pragma once

#include "agent_backend/app_state.hpp"
#include "shell/run_desktop.hpp"

namespace desktop {

// The window of this build: its identifier, product name, data folder, player-bridge script and
// the run's token.
desktop::DesktopOptions window_options();

// Runs the shell (`run_desktop`: the program's is in the window module) with `options` over the
// backend that serves `assets`, then stops the runtime; returns the process's exit code.
int run_window(desktop::RunDesktop& run_desktop, int argc, char** argv, desktop::DesktopOptions options,
               agent_backend::AssetLookup assets);

// Without a display there is no window: the local server and the sessions run until SIGINT or
// SIGTERM, with the web view's usual user agent trusted. A start that fails ends the process.
int run_headless(agent_backend::AssetLookup assets);

}  // namespace desktop
