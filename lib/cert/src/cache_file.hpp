// The cache file: read whole, and replaced all at once.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "cert/cert_error.hpp"

namespace cert::detail {

// The whole file; Io when it is missing or cannot be read.
std::expected<std::string, CertError> read_whole_file(const std::filesystem::path& path);

// Makes the file's folder, writes `bytes` to a new file beside it and renames that over `path`,
// so readers see the old bytes or the new ones, never a part. False when any step failed; no
// temporary file is left behind.
bool replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace cert::detail
