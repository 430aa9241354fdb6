// A local file named by a file URL: opened on the blocking pool, read from the page cache
// inline when it holds the data.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/try.hpp"
#include "base/unique_fd.hpp"
#include "file_reader/file_op.hpp"
#include "file_reader/local_file.hpp"
#include "sources.hpp"

namespace file_reader::detail {
namespace {

// What a read at `offset` into `out` gave: a count, or the errno of its failure.
using ReadOutcome = std::expected<std::size_t, int>;

ReadOutcome read_at(int fd, std::span<char> out, std::uint64_t offset, int flags) {
  for (;;) {
    iovec piece{out.data(), out.size()};
    const ssize_t n = ::preadv2(fd, &piece, 1, static_cast<off_t>(offset), flags);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// A block read on the blocking pool, owned by the job while it runs.
struct Block {
  std::vector<char> bytes;
  ReadOutcome got = std::size_t{0};
};

// Reads what the page cache already holds at once, on the calling thread: that costs no more
// than the copy. Only data that would have to come from the disk (or a file system that cannot
// tell) is read on the blocking pool, into a block of the reader's own, since a cancelled task
// may leave the job running after the caller's buffer is gone. The kernel's read-ahead keeps a
// steady reader's next blocks in the cache. Holds at most one block, as large as the largest
// read asked for.
class FileByteReader final : public ByteReader {
 public:
  FileByteReader(std::shared_ptr<FileHandle> handle, std::uint64_t offset, std::uint64_t remaining,
                 bool sendable)
      : handle_(std::move(handle)), offset_(offset), unread_(remaining), sendable_(sendable) {}

  std::optional<base::FileBytes> file_bytes() const {
    if (!sendable_ || read_once_) return std::nullopt;
    return base::FileBytes{handle_, offset_};
  }

  boost::asio::awaitable<std::expected<std::size_t, IoError>> read(std::span<char> out) override {
    read_once_ = true;
    if (out.empty() || unread_ == 0) co_return std::size_t{0};
    out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), unread_)));
    AGENT_CO_ASSIGN_OR_RETURN(auto got, co_await read_some(out));
    offset_ += got;
    unread_ -= got;
    if (got == 0) unread_ = 0;  // the file ended before the range did
    co_return got;
  }

 private:
  boost::asio::awaitable<std::expected<std::size_t, IoError>> read_some(std::span<char> out) {
    if (cache_reads_) {
      const ReadOutcome cached = read_at(handle_->get(), out, offset_, RWF_NOWAIT);
      if (cached) co_return *cached;
      const int error = cached.error();
      if (error == EOPNOTSUPP || error == ENOSYS) {
        cache_reads_ = false;
      } else if (error != EAGAIN) {
        co_return std::unexpected(IoError::from_errno(error));
      }
    }
    co_return co_await read_on_pool(out);
  }

  boost::asio::awaitable<std::expected<std::size_t, IoError>> read_on_pool(std::span<char> out) {
    auto block = block_ ? std::move(block_) : std::make_shared<Block>();
    if (block->bytes.size() < out.size()) block->bytes.resize(out.size());
    auto job = [handle = handle_, block = std::move(block), wanted = out.size(), offset = offset_]() mutable {
      block->got = read_at(handle->get(), std::span<char>(block->bytes.data(), wanted), offset, 0);
      return std::expected<std::shared_ptr<Block>, IoError>(std::move(block));
    };
    AGENT_CO_ASSIGN_OR_RETURN(auto done, co_await run_file_op(std::move(job)));
    block_ = std::move(done);
    if (!block_->got) co_return std::unexpected(IoError::from_errno(block_->got.error()));
    std::memcpy(out.data(), block_->bytes.data(), *block_->got);
    co_return *block_->got;
  }

  std::shared_ptr<FileHandle> handle_;
  std::uint64_t offset_;     // where the next read starts in the file
  std::uint64_t unread_;     // bytes of the range not yet read
  bool cache_reads_ = true;  // the file system answers reads that must not wait
  bool sendable_;            // file_bytes() may name the file
  bool read_once_ = false;
  std::shared_ptr<Block> block_;  // kept for the next read on the pool
};

}  // namespace

std::expected<OpenedFile, IoError> open_for_reading(const char* path, std::uint64_t start) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  auto handle = std::make_shared<FileHandle>(fd);
  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
  if (start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return std::unexpected(IoError::from_errno(EINVAL));
  if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0)
    return std::unexpected(IoError::from_errno(errno));
  return OpenedFile{std::move(handle), static_cast<std::uint64_t>(info.st_size)};
}

OpenedSource file_source(OpenedFile file, std::uint64_t start, std::uint64_t end) {
  OpenedSource source;
  source.total_size = file.size;
  source.start = start;
  source.end = effective_end(end, file.size);
  source.reader =
      std::make_unique<FileByteReader>(std::move(file.handle), start, source.length(), file.sendable);
  return source;
}

boost::asio::awaitable<std::expected<OpenedSource, IoError>> open_file(const url::Url& url,
                                                                       std::uint64_t start,
                                                                       std::uint64_t end) {
  auto path = url::path_from_file_url(url);
  if (!path) {
    co_return std::unexpected(IoError(ErrorKind::InvalidInput,
                                      fmt::format("file URL does not name a local path: {}", path.error())));
  }
  auto job = [path = std::move(*path), start] { return open_for_reading(path.c_str(), start); };
  AGENT_CO_ASSIGN_OR_RETURN(auto opened, co_await run_file_op(std::move(job)));
  co_return file_source(std::move(opened), start, end);
}

}  // namespace file_reader::detail

namespace file_reader {

std::optional<base::FileBytes> file_bytes(const ByteReader& reader) {
  const auto* file = dynamic_cast<const detail::FileByteReader*>(&reader);
  return file ? file->file_bytes() : std::nullopt;
}

}  // namespace file_reader
