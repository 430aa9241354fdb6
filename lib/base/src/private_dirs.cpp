/*
 * Makes a folder path from the top down, by recursing into the parent before creating each level.
 */
#include "base/private_dirs.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace base {

std::error_code create_private_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return {};
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto failed = create_private_directories(parent)) return failed;
  }
  // EEXIST is no failure yet: another process may have made the folder since the first check, so
  // the check below decides.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::system_category()};
  if (!std::filesystem::is_directory(dir, ec))
    return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace base
