/*
 * Ties a scratch directory to an object's lifetime: the constructor makes it, the destructor
 * deletes it, and copying is off so that two objects never delete the same path.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh directory under the system's temp dir, removed with its content at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "agent-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Gives the owner's rights back first: remove_all could not empty a directory that a test had
    // made read-only.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
