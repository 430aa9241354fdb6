#pragma once

// Folders the agent makes for the user's data are the user's alone.

#include <filesystem>
#include <system_error>

namespace base {

// Creates `dir` and each missing folder above it with mode 0700 (the umask may take more away);
// folders that exist keep their modes. The error of the first folder that could not be made, or
// not_a_directory when a part of the path is something else.
std::error_code create_private_directories(const std::filesystem::path& dir);

}  // namespace base
