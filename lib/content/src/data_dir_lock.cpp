/*
 * Keeps a second process off a data folder through an exclusive flock on a file inside it.
 * Acquiring opens the file, tries the lock without waiting and, once it is held, records the pid;
 * a refused caller reads that pid for its error text. The descriptor is the lock, so the object
 * that owns it decides how long the folder stays claimed.
 */
#include "content/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "base/quote.hpp"

namespace content {

namespace fs = std::filesystem;

namespace {

// The pid a holder wrote into the file, if the file holds one.
std::optional<pid_t> read_holder(int fd) {
  char text[32] = {};
  // Reads at most 31 bytes from offset 0. Parsing stops at the newline, so "1234\n" gives 1234; an
  // empty file or a number that is not positive gives none.
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(text, text + n, pid);
  if (ec != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

// Replaces the file's content with this process's pid; only a hint for the refusal text.
void write_holder(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  // Without the truncation, "432\n" written over "98765\n" would leave "5\n" behind it. A failure
  // is ignored because the lock is already held.
  if (::ftruncate(fd, 0) != 0) return;
  (void)::pwrite(fd, text.data(), text.size(), 0);
}

}  // namespace

std::string DataDirLockError::to_string() const {
  return std::visit(
      base::Overloaded{
          [](const InUse& e) {
            if (e.holder)
              return fmt::format("the data folder {} is in use by another agent process (pid {})",
                                 e.folder.string(), *e.holder);
            return fmt::format("the data folder {} is in use by another agent process", e.folder.string());
          },
          [](const Io& e) {
            return fmt::format("cannot lock the data folder {}: {}", e.folder.string(),
                               std::strerror(e.error));
          },
      },
      value());
}

std::string DataDirLockError::debug() const {
  return std::visit(base::Overloaded{
                        [](const InUse& e) {
                          std::string text = fmt::format("DataDirLockError {{ kind: InUse, folder: {}",
                                                         base::debug_quote(e.folder.string()));
                          if (e.holder) text += fmt::format(", holder: {}", *e.holder);
                          return text + " }";
                        },
                        [](const Io& e) {
                          return fmt::format("DataDirLockError {{ kind: Io, folder: {}, error: {} }}",
                                             base::debug_quote(e.folder.string()),
                                             base::debug_quote(std::strerror(e.error)));
                        },
                    },
                    value());
}

std::expected<DataDirLock, DataDirLockError> DataDirLock::acquire(const fs::path& folder) {
  const fs::path file = folder / kFileName;
  // O_CLOEXEC keeps the descriptor out of executed programs, which would otherwise hold the lock
  // after this process ends. O_NOFOLLOW refuses a symbolic link as the lock file. O_TRUNC is
  // absent because it would erase the holder's pid before the lock is won.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(DataDirLockError::io(folder, errno));
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved at once, since read_holder and close may overwrite errno.
    const int error = errno;
    auto refusal = error == EWOULDBLOCK ? DataDirLockError::in_use(folder, read_holder(fd))
                                        : DataDirLockError::io(folder, error);
    ::close(fd);
    return std::unexpected(std::move(refusal));
  }
  // Written only with the lock held, so a refused process never replaces the holder's pid.
  write_holder(fd);
  return DataDirLock(fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
DataDirLock::DataDirLock(DataDirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
  if (this != &other) {
    // A lock already held here is released before the other is taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the flock
}

}  // namespace content
