// Folders that only the user may enter: the agent's data folder and its private work folders.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace desktop {

// Makes `dir` and every missing folder above it with mode 0700. An existing `dir` must be a
// folder of the user's own; it is made 0700 when others may enter it. The error says why not.
[[nodiscard]] std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir);

}  // namespace desktop
