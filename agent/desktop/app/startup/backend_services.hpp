// The real backend behind the desktop shell: the page commands over the playback sessions, the
// local server's addresses and the in-process stream route over the backend state.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "agent_backend/app_state.hpp"
#include "shell/run_desktop.hpp"

namespace desktop {

// Runs the backend start with the token and data directory and hands the shell its services
// (they live until the process ends). The error's text when the start failed.
[[nodiscard]] std::expected<desktop::DesktopBackend, std::string> start_desktop_backend(
    const std::string& token, const std::filesystem::path& data_dir, agent_backend::AssetLookup assets);

}  // namespace desktop
