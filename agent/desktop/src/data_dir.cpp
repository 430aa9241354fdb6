/*
 * Picks a base folder from the environment and appends the application identifier, without
 * creating anything.
 */
#include "data_dir.hpp"

#include <cstdlib>

#include "app_config/app_config.hpp"

namespace agent_desktop {

std::filesystem::path app_data_dir() {
  std::filesystem::path base;
  // Only an absolute value counts: "data" or an empty string falls through to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / std::string(app_config::kIdentifier);
}

}  // namespace agent_desktop
