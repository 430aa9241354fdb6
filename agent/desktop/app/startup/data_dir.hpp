#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace desktop {

// The application data directory: the user's data folder (GLib's, never a relative one) joined
// with the application identifier; the error says why there is none.
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir();

}  // namespace desktop
