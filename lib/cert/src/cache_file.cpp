/*
 * Loads a file into a string, and swaps a file's content through a temporary file in the same
 * folder. Staying in that folder matters, because a rename cannot cross file systems. Both
 * functions use raw descriptors and close them on every return after a successful open.
 */
#include "cache_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/private_dirs.hpp"
#include "base/write_all.hpp"

namespace cert::detail {

std::expected<std::string, CertError> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(CertError::io(std::strerror(errno)));
  std::string bytes;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before the close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(CertError::io(std::strerror(error)));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool replace_file(const std::filesystem::path& path, std::string_view bytes) {
  (void)base::create_private_directories(path.parent_path());  // a failure shows at the file
  // A name of its own per writer, so that two writers never share a temporary file.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  // Fills in the X's inside `temp` itself, so the rename and the unlink below use the name really
  // created.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Synced before the rename, so that a crash cannot leave `path` naming a file whose data never
  // reached the disk.
  const bool written = base::write_all(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace cert::detail
