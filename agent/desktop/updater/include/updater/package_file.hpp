// A downloaded package on disk until it is installed: a file only this user may read or write
// (0600) in a folder of its own (0700) with an unguessable name, both removed when the value goes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/unique_fd.hpp"

namespace updater {

class PackageFile {
 public:
  // A new empty file in a new folder under `parent` (the system's temporary folder when empty).
  [[nodiscard]] static std::expected<PackageFile, std::string> create(
      const std::filesystem::path& parent = {});

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&& other) noexcept;
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  ~PackageFile();

  [[nodiscard]] std::expected<void, std::string> append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Open for reading and writing; read it with pread, from any offset.
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  PackageFile(std::filesystem::path folder, base::UniqueFd fd);
  void remove();

  std::filesystem::path folder_;
  std::filesystem::path path_;
  base::UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace updater
