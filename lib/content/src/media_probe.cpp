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
    if (entry->d_type == DT_REG) names.emplace(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

std::vector<MediaFile> probe_media_files(const std::vector<fs::path>& paths) {
  std::unordered_map<std::string, std::optional<RegularFiles>> folders;
  std::vector<MediaFile> found;
  found.reserve(paths.size());
  for (const auto& path : paths) {
    const fs::path name = path.filename();
    const std::optional<RegularFiles>* listed = nullptr;
    if (!name.empty()) {
      auto [folder, fresh] = folders.try_emplace(path.parent_path().native());
      if (fresh) folder->second = regular_files_of(folder->first);
      listed = &folder->second;
    }
    if (listed && *listed && (*listed)->contains(name.native())) found.push_back({MediaFile::Present});
    else found.push_back(probe_media_file(path));
  }
  return found;
}

}  // namespace content
