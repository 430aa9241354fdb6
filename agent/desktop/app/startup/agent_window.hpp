// The agent with its window: the desktop shell over the real backend, from start to exit.
#pragma once

#include "agent_backend/app_state.hpp"
#include "shell/run_desktop.hpp"

namespace desktop {

// The window of this build: its identifier, product name, data folder and player-bridge script.
desktop::DesktopOptions window_options();

// Runs the shell (`run_desktop`: the program's is in the window module) with `options` over the
// backend that serves `assets`, then stops the servers and the runtime; returns the process's
// exit code.
int run_window(desktop::RunDesktop& run_desktop, int argc, char** argv, desktop::DesktopOptions options,
               agent_backend::AssetLookup assets);

}  // namespace desktop
