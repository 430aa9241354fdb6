/*
 * Binds the session module's data folder lookup to the configured identifier of this program.
 */
#include "startup/data_dir.hpp"

#include "app_config/app_config.hpp"
#include "session/user_dirs.hpp"

namespace desktop {

std::expected<std::filesystem::path, std::string> app_data_dir() {
  return desktop::session::app_data_dir(app_config::kIdentifier);
}

}  // namespace desktop
