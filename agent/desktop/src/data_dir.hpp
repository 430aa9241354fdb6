#pragma once

#include <filesystem>

namespace agent_desktop {

// The application data directory: $XDG_DATA_HOME (default ~/.local/share) joined with the
// application identifier.
std::filesystem::path app_data_dir();

}  // namespace agent_desktop
