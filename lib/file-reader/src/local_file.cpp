// A local file found by its path, then opened through the descriptor that was found.
#include "file_reader/local_file.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/try.hpp"
#include "file_reader/file_op.hpp"
#include "sources.hpp"

namespace file_reader {
namespace {

namespace fs = std::filesystem;

// What a lookup gave: the descriptor of the place, or the errno of its failure.
using Place = std::expected<base::UniqueFd, int>;

// Cleared once the kernel refuses lookups from its caches alone (older than 5.12, or a filter
// that forbids openat2): every lookup then runs on the blocking pool.
std::atomic<bool> cached_lookups{true};

// The place `path` leads to, looked up in the kernel's caches only: EAGAIN when the lookup
// would have to wait for the disk or for a network file system's server.
Place place_from_cache(const fs::path& path) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_CACHED;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) return base::UniqueFd(static_cast<int>(fd));
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// The same lookup, waiting for whatever it needs.
Place place_waiting(const fs::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) return base::UniqueFd(fd);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// The kernel's own name of a descriptor's file: reading the link gives the file's path, opening
// it opens that very file.
std::string descriptor_name(int fd) { return fmt::format("/proc/self/fd/{}", fd); }

// The file behind a place. Takes cached attributes only and reads a link of /proc, so it waits
// for nothing on any file system.
std::expected<LocalFile, IoError> describe(base::UniqueFd place) {
  struct statx info{};
  if (::statx(place.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0)
    return std::unexpected(IoError::from_errno(errno));
  std::error_code ec;
  fs::path real = fs::read_symlink(descriptor_name(place.get()), ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  // A file out of this process's reach (another root) has no path of ours.
  if (!real.is_absolute())
    return std::unexpected(IoError(ErrorKind::NotFound, "the file has no path: " + real.string()));
  LocalFile file;
  file.real_path = std::move(real);
  file.opens_from_memory = S_ISREG(info.stx_mode) && info.stx_dev_major != 0;
  file.place = std::make_shared<base::UniqueFd>(std::move(place));
  return file;
}

// Which file a descriptor names, its last change and its size, from cached attributes.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_s = 0;
  std::uint32_t changed_ns = 0;
  std::uint64_t size = 0;
};

std::expected<Identity, int> identity_of(int fd) {
  struct statx info{};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_CTIME | STATX_SIZE, &info) != 0)
    return std::unexpected(errno);
  return Identity{.device = (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor,
                  .inode = info.stx_ino,
                  .changed_s = info.stx_ctime.tv_sec,
                  .changed_ns = info.stx_ctime.tv_nsec,
                  .size = info.stx_size};
}

}  // namespace

boost::asio::awaitable<std::expected<LocalFile, IoError>> find_local_file(fs::path path) {
  if (cached_lookups.load(std::memory_order_relaxed)) {
    auto place = place_from_cache(path);
    if (place) co_return describe(std::move(*place));
    const int error = place.error();
    if (error == ENOSYS || error == EINVAL || error == E2BIG) {
      cached_lookups.store(false, std::memory_order_relaxed);
    } else if (error != EAGAIN && error != EPERM) {
      co_return std::unexpected(IoError::from_errno(error));
    }
  }
  auto job = [path = std::move(path)]() -> std::expected<LocalFile, IoError> {
    AGENT_ASSIGN_OR_RETURN(auto place, place_waiting(path), IoError::from_errno);
    return describe(std::move(place));
  };
  co_return co_await run_file_op(std::move(job));
}

boost::asio::awaitable<std::expected<OpenedSource, IoError>> open_local_file(LocalFile file,
                                                                             std::uint64_t start,
                                                                             std::uint64_t end) {
  // Through the descriptor's name: the file that was found, wherever its path leads by now.
  auto open_found = [place = file.place, start] {
    return detail::open_for_reading(descriptor_name(place->get()).c_str(), start);
  };
  std::expected<detail::OpenedFile, IoError> opened = std::unexpected(IoError::background_task_failed());
  if (file.opens_from_memory) {
    opened = open_found();
  } else {
    opened = co_await run_file_op(std::move(open_found));
  }
  if (!opened) co_return std::unexpected(std::move(opened).error());
  opened->sendable = file.opens_from_memory;
  co_return detail::file_source(std::move(*opened), start, end);
}

boost::asio::awaitable<std::expected<KeptFile, IoError>> keep_local_file(fs::path path, LocalFile file) {
  auto open_found = [place =
                         file.place]() -> std::expected<std::pair<detail::OpenedFile, Identity>, IoError> {
    AGENT_ASSIGN_OR_RETURN(auto opened, detail::open_for_reading(descriptor_name(place->get()).c_str(), 0));
    AGENT_ASSIGN_OR_RETURN(auto identity, identity_of(opened.handle->get()), IoError::from_errno);
    return std::pair{std::move(opened), identity};
  };
  std::expected<std::pair<detail::OpenedFile, Identity>, IoError> opened =
      std::unexpected(IoError::background_task_failed());
  if (file.opens_from_memory) {
    opened = open_found();
  } else {
    opened = co_await run_file_op(std::move(open_found));
  }
  if (!opened) co_return std::unexpected(std::move(opened).error());
  const Identity& identity = opened->second;
  co_return KeptFile{.path = std::move(path),
                     .real_path = std::move(file.real_path),
                     .handle = std::move(opened->first.handle),
                     .opens_from_memory = file.opens_from_memory,
                     .size_when_kept = opened->first.size,
                     .device = identity.device,
                     .inode = identity.inode,
                     .changed_s = identity.changed_s,
                     .changed_ns = identity.changed_ns};
}

boost::asio::awaitable<std::optional<std::uint64_t>> kept_file_size(const KeptFile& file) {
  auto unchanged = [](const KeptFile& kept, const Place& place) -> std::optional<std::uint64_t> {
    if (!place) return std::nullopt;
    const auto now = identity_of(place->get());
    if (!now || now->device != kept.device || now->inode != kept.inode || now->changed_s != kept.changed_s ||
        now->changed_ns != kept.changed_ns)
      return std::nullopt;
    return now->size;
  };
  if (file.opens_from_memory && cached_lookups.load(std::memory_order_relaxed)) {
    auto place = place_from_cache(file.path);
    // Only a lookup that would have to wait (or that the kernel cannot make from its caches)
    // is made again on the pool.
    const bool wait =
        !place && (place.error() == EAGAIN || place.error() == EPERM || place.error() == ENOSYS ||
                   place.error() == EINVAL || place.error() == E2BIG);
    if (!wait) co_return unchanged(file, place);
  }
  // A copy: the job may outlive the caller's task.
  auto job = [kept = file, unchanged]() -> std::expected<std::optional<std::uint64_t>, IoError> {
    return unchanged(kept, place_waiting(kept.path));
  };
  auto looked_up = co_await run_file_op(std::move(job));
  co_return looked_up ? *looked_up : std::nullopt;
}

std::expected<OpenedSource, IoError> read_kept_file(const KeptFile& file, std::uint64_t size,
                                                    std::uint64_t start, std::uint64_t end) {
  if (start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return std::unexpected(IoError::from_errno(EINVAL));
  return detail::file_source(detail::OpenedFile{file.handle, size, file.opens_from_memory}, start, end);
}

}  // namespace file_reader
