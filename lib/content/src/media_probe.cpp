/*
 * Sorts paths into present, missing and unknown with as few system calls as it can. One pass
 * counts how many paths share each parent folder, and a second answers each path from a cached
 * listing of its folder or by a probe of its own. A listing can only confirm a file; the verdict
 * that one is missing comes from the single probe alone.
 */
#include "media_probe.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace content {

namespace fs = std::filesystem;

namespace {

MediaFile probe_media_file(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return {MediaFile::Present};
  const int error = errno;
  if (error != ENOENT) return {MediaFile::Unknown, error};
  if (::lstat(path.c_str(), &st) == 0) return {MediaFile::Unknown, ENOENT};  // a dangling link
  struct stat folder{};
  if (::stat(path.parent_path().c_str(), &folder) != 0) return {MediaFile::Unknown, errno};
  if (!S_ISDIR(folder.st_mode)) return {MediaFile::Unknown, ENOTDIR};
  return {MediaFile::Missing};
}

using RegularFiles = std::unordered_set<std::string>;

// The names of the regular files a folder lists; none when it cannot be read.
std::optional<RegularFiles> regular_files_of(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  RegularFiles names;
  while (const dirent* entry = ::readdir(dir)) {
    // The type is that of the entry itself, so links are left out, as are entries whose file
    // system reports no type; they get their own stat.
    if (entry->d_type == DT_REG) names.emplace(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

std::vector<MediaFile> probe_media_files(const std::vector<fs::path>& paths) {
  // A folder is read whole only for enough of its files to outweigh a listing of its others.
  constexpr std::size_t kReadFolderFrom = 16;
  std::unordered_map<std::string, std::size_t> files_in;
  for (const auto& path : paths) {
    if (path.has_filename()) ++files_in[path.parent_path().native()];
  }
  std::unordered_map<std::string, std::optional<RegularFiles>> folders;
  std::vector<MediaFile> found;
  found.reserve(paths.size());
  for (const auto& path : paths) {
    const std::optional<RegularFiles>* listed = nullptr;
    if (path.has_filename()) {
      const std::string parent = path.parent_path().native();
      if (files_in[parent] >= kReadFolderFrom) {
        // The entry stays even when reading fails, so an unreadable folder is tried once and not
        // again for each of its paths. With 16 paths in one folder it is opened once; with 15, not
        // at all.
        auto [folder, fresh] = folders.try_emplace(parent);
        if (fresh) folder->second = regular_files_of(folder->first);
        listed = &folder->second;
      }
    }
    if (listed && *listed && (*listed)->contains(path.filename().native()))
      found.push_back({MediaFile::Present});
    else found.push_back(probe_media_file(path));
  }
  return found;
}

}  // namespace content
