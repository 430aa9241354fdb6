/*
 * Holds a downloaded package in a private temporary folder and deletes both when the owning object
 * goes away. create makes the folder and opens the file, append adds bytes and counts them, and
 * the descriptor stays open so that later reads go through the same file. A non-empty folder_
 * marks ownership: a move empties it in the source, so a single object does the removal.
 */
#include "updater/package_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/write_all.hpp"

namespace updater {
namespace {

std::string errno_text(std::string_view step) { return fmt::format("{}: {}", step, std::strerror(errno)); }

}  // namespace

std::expected<PackageFile, std::string> PackageFile::create(const std::filesystem::path& parent) {
  std::error_code ec;
  const auto base = parent.empty() ? std::filesystem::temp_directory_path(ec) : parent;
  if (ec) return std::unexpected(fmt::format("no folder for the package: {}", ec.message()));
  std::string folder = (base / "agent-update-XXXXXX").string();
  // mkdtemp makes the folder 0700 under a fresh name: nobody else can place or read a file in it.
  if (!::mkdtemp(folder.data())) return std::unexpected(errno_text("cannot create the package folder"));
  const auto file = std::filesystem::path(folder) / "package";
  base::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    // errno is turned into text before rmdir can change it. The folder is still empty here, which
    // rmdir requires.
    auto text = errno_text("cannot create the package file");
    ::rmdir(folder.c_str());
    return std::unexpected(std::move(text));
  }
  return PackageFile(folder, std::move(fd));
}

// path_ is built from folder_, so folder_ must be declared before it, and the file name must match
// the one opened in create.
PackageFile::PackageFile(std::filesystem::path folder, base::UniqueFd fd)
    : folder_(std::move(folder)), path_(folder_ / "package"), fd_(std::move(fd)) {}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : folder_(std::exchange(other.folder_, {})),
      path_(std::exchange(other.path_, {})),
      fd_(std::move(other.fd_)),
      size_(std::exchange(other.size_, 0)) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    // The package held so far is deleted first, while its paths are still known.
    remove();
    folder_ = std::exchange(other.folder_, {});
    path_ = std::exchange(other.path_, {});
    fd_ = std::move(other.fd_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

PackageFile::~PackageFile() { remove(); }

void PackageFile::remove() {
  fd_.reset();
  if (folder_.empty()) return;
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
  folder_.clear();
}

std::expected<void, std::string> PackageFile::append(std::string_view bytes) {
  if (!base::write_all(fd_.get(), bytes)) return std::unexpected(errno_text("cannot write the package file"));
  // size_ grows after a complete write; when one fails, the file may hold more bytes than size_
  // says.
  size_ += bytes.size();
  return {};
}

}  // namespace updater
