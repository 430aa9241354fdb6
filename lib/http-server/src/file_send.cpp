/*
 * Moves file bytes to a socket with sendfile, with two helpers that keep the disk from stalling
 * it. The probe and the preload affect only how long a send may take, not which bytes it moves, so
 * both may fail quietly.
 */
#include "file_send.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/blocking.hpp"

namespace http_server {
namespace {

// RWF_NOWAIT makes the read fail instead of waiting for the disk; any error but EINTR counts as
// not cached.
bool cached_byte(int fd, std::uint64_t offset) {
  char byte;
  iovec piece{&byte, 1};
  for (;;) {
    const ssize_t n = ::preadv2(fd, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    if (n >= 0) return true;  // 0: past the end, where the send meets the end itself
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool in_page_cache(const base::FileBytes& at, std::size_t n) {
  // Also keeps offset + n - 1 below from pointing before the range.
  if (n == 0) return true;
  const int fd = at.file->get();
  return cached_byte(fd, at.offset) && (n == 1 || cached_byte(fd, at.offset + n - 1));
}

boost::asio::awaitable<void> load_into_page_cache(base::FileBytes at, std::size_t n) {
  auto load = [file = std::move(at.file), offset = at.offset, n] {
    // The bytes read are discarded; reading them is what fills the cache. 300 KiB takes reads of
    // up to 128, 128 and 44 KiB.
    constexpr std::size_t kBlock = 128 * 1024;
    const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
    for (std::size_t done = 0; done < n;) {
      const ssize_t got =
          ::pread(file->get(), block.get(), std::min(kBlock, n - done), static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      done += static_cast<std::size_t>(got);
    }
  };
  try {
    co_await runtime::spawn_blocking(std::move(load));
  } catch (const boost::system::system_error& e) {
    // Cancellation must reach the caller; other system errors are swallowed like the rest.
    if (e.code() == boost::asio::error::operation_aborted) throw;
  } catch (...) {
    // The pool could not take the job: the send then waits for the disk itself.
  }
}

FileSent send_from_file(int socket, const base::FileBytes& at, std::size_t n) {
  for (;;) {
    // sendfile advances this local copy, so `at` stays put and the caller has to add the returned
    // count, which may be below n.
    off_t offset = static_cast<off_t>(at.offset);
    const ssize_t sent = ::sendfile(socket, at.file->get(), &offset, n);
    if (sent > 0) return {FileSent::Sent, static_cast<std::size_t>(sent)};
    // Zero bytes for a non-zero request means the file ends at or before this offset.
    if (sent == 0) return {n == 0 ? FileSent::Sent : FileSent::FileEnded, 0};
    switch (errno) {
      case EINTR: continue;
      case EAGAIN: return {FileSent::SocketFull, 0};
      // A file or socket that sendfile does not take: the body goes the buffered road.
      case EINVAL:
      case ENOSYS:
      case EOPNOTSUPP: return {FileSent::Unsupported, 0};
      default: return {FileSent::Failed, 0};
    }
  }
}

}  // namespace http_server
