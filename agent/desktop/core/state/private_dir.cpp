/*
 * Makes a folder, then checks the result itself: it must be a directory, owned by the effective
 * user and closed to group and others.
 */
#include "state/private_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/private_dirs.hpp"

namespace desktop {
namespace {

// Reads errno, so it must run straight after the failed call.
std::string failure(std::string_view what, const std::filesystem::path& dir) {
  return fmt::format("cannot {} {}: {}", what, dir.string(), std::strerror(errno));
}

}  // namespace

std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return std::unexpected(std::string("no folder named"));
  // not_a_directory goes on to the checks below, which word that case themselves.
  if (const auto failed = base::create_private_directories(dir);
      failed && failed != std::errc::not_a_directory)
    return std::unexpected(fmt::format("cannot make {}: {}", dir.string(), failed.message()));
  struct stat info{};
  if (::stat(dir.c_str(), &info) != 0) return std::unexpected(failure("read", dir));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(fmt::format("{} is no folder", dir.string()));
  if (info.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{} belongs to another user", dir.string()));
  // Mode 0750 leaves 050 under the mask and is reset; 0700 leaves 0 and skips chmod.
  if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(failure("protect", dir));
  return {};
}

}  // namespace desktop
