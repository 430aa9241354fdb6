/*
 * Verifies a package against a public key and then puts it in the place of the program file. The
 * signature check comes first, so a package that fails it causes no write. The new content goes to
 * a temporary file beside the program, gets the old file's mode, is flushed, and is renamed over
 * it; an error before the rename leaves the old program as it was. The package may be in memory or
 * behind a descriptor.
 */
#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "base/write_all.hpp"
#include "build_settings/build_settings.hpp"
#include "updater/package_signature.hpp"

namespace updater {
namespace {

std::string errno_text(std::string_view step) { return fmt::format("{}: {}", step, std::strerror(errno)); }

// Copies the whole file behind `source` (from its start) into `fd`.
bool copy_all(int source, int fd) {
  std::vector<char> buffer(1 << 16);
  for (off_t offset = 0;;) {
    // pread ignores and keeps the descriptor's own position, which matters because appending the
    // download has left it at the end of the file.
    const auto n = ::pread(source, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!base::write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
    offset += n;
  }
}

// Success carries no value: the string that `verify` returns is dropped, and an error is turned
// into text.
std::expected<void, std::string> verified(
    std::string_view public_key,
    const std::function<std::expected<std::string, SignatureError>(const PublicKey&)>& verify) {
  const auto key = PublicKey::parse(public_key);
  if (!key) return std::unexpected(std::string(to_string(key.error())));
  if (auto checked = verify(*key); !checked) return std::unexpected(std::string(to_string(checked.error())));
  return {};
}

// `write_content` fills the new program file; false with errno set when it could not.
std::expected<void, std::string> replace_with(const std::filesystem::path& program,
                                              const std::function<bool(int fd)>& write_content) {
  struct stat info{};
  if (::stat(program.c_str(), &info) != 0) return std::unexpected(errno_text("cannot read the program file"));
  // rename swaps the file in one step but cannot cross file systems, so the temporary file has to
  // sit in the program's own folder.
  std::string temp =
      (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected(errno_text("cannot create the new program file"));
  auto fail = [&](std::string_view step) {
    // The text is built before close and unlink, which may change errno.
    auto text = errno_text(step);
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  };
  if (!write_content(fd)) return fail("cannot write the new program file");
  // mkstemp creates the file with mode 0600, so without this a program of mode 0755 would stop
  // being executable.
  if (::fchmod(fd, info.st_mode & 07777) != 0) return fail("cannot set the new program's mode");
  // Flushed before the rename, so that a crash does not leave the program's name on a file whose
  // content had not reached the disk.
  if (::fsync(fd) != 0) return fail("cannot flush the new program file");
  if (::close(fd) != 0) {
    // `fail` is not used from here on, because the descriptor must not be closed a second time.
    auto text = errno_text("cannot close the new program file");
    ::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  }
  if (::rename(temp.c_str(), program.c_str()) != 0) {
    auto text = errno_text("cannot replace the program file");
    ::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  }
  // The rename itself reaches the disk with the directory.
  if (const int dir = ::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

// Does no verification itself; install_package calls it after the check has passed.
std::expected<void, std::string> replace_program(const std::filesystem::path& program,
                                                 std::string_view bytes) {
  return replace_with(program, [bytes](int fd) { return base::write_all(fd, bytes); });
}

std::expected<void, std::string> install_package(const std::filesystem::path& program,
                                                 std::string_view package, std::string_view signature_b64,
                                                 std::string_view public_key) {
  auto check = [&](const PublicKey& key) { return verify_package_b64(package, signature_b64, key); };
  if (auto ok = verified(public_key, check); !ok) return ok;
  return replace_program(program, package);
}

std::expected<void, std::string> install_package_file(const std::filesystem::path& program,
                                                      const PackageFile& package,
                                                      std::string_view signature_b64,
                                                      std::string_view public_key) {
  // The bytes verified are the bytes copied: both read the one file through the one descriptor,
  // in a folder nobody else can write to.
  auto check = [&](const PublicKey& key) {
    return verify_package_file_b64(package.fd(), signature_b64, key);
  };
  if (auto ok = verified(public_key, check); !ok) return ok;
  return replace_with(program, [&package](int fd) { return copy_all(package.fd(), fd); });
}

std::string_view configured_public_key() { return build_settings::kUpdaterPublicKey; }

}  // namespace updater
