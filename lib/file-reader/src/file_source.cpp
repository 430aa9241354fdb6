// A local file named by a file URL, read on the blocking pool.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "file_reader/file_op.hpp"
#include "sources.hpp"

namespace file_reader::detail {
namespace {

// Shared with blocking jobs that may outlive the reader when its task is cancelled.
struct FileHandle {
  explicit FileHandle(int fd) : fd(fd) {}
  ~FileHandle() { ::close(fd); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd;
};

struct OpenedFile {
  std::shared_ptr<FileHandle> handle;
  std::uint64_t size = 0;
};

struct Buffer {
  std::vector<char> bytes;
};

class FileByteReader final : public ByteReader {
 public:
  FileByteReader(std::shared_ptr<FileHandle> handle, std::uint64_t remaining)
      : handle_(std::move(handle)), remaining_(remaining), buffer_(std::make_shared<Buffer>()) {}

  boost::asio::awaitable<std::expected<std::size_t, IoError>> read(std::span<char> out) override {
    if (remaining_ == 0 || out.empty()) co_return std::size_t{0};
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining_));
    if (buffer_->bytes.size() < wanted) buffer_->bytes.resize(wanted);
    auto job = [handle = handle_, buffer = buffer_, wanted]() -> std::expected<std::size_t, IoError> {
      for (;;) {
        const ssize_t n = ::read(handle->fd, buffer->bytes.data(), wanted);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
      }
    };
    auto n = co_await run_file_op(std::move(job));
    if (!n) co_return std::unexpected(n.error());
    std::memcpy(out.data(), buffer_->bytes.data(), *n);
    remaining_ -= *n;
    co_return *n;
  }

 private:
  std::shared_ptr<FileHandle> handle_;
  std::uint64_t remaining_;
  std::shared_ptr<Buffer> buffer_;
};

std::expected<OpenedFile, IoError> open_blocking(const std::filesystem::path& path,
                                                 std::uint64_t start) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  auto handle = std::make_shared<FileHandle>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
  if (start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return std::unexpected(IoError::from_errno(EINVAL));
  if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0)
    return std::unexpected(IoError::from_errno(errno));
  return OpenedFile{std::move(handle), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

boost::asio::awaitable<std::expected<OpenedSource, IoError>> open_file(const url::Url& url,
                                                                      std::uint64_t start,
                                                                      std::uint64_t end) {
  auto path = url::path_from_file_url(url);
  if (!path) {
    co_return std::unexpected(IoError(
        ErrorKind::InvalidInput, fmt::format("file URL does not name a local path: {}", path.error())));
  }
  auto job = [path = std::move(*path), start] { return open_blocking(path, start); };
  auto opened = co_await run_file_op(std::move(job));
  if (!opened) co_return std::unexpected(opened.error());

  OpenedSource source;
  source.total_size = opened->size;
  source.start = start;
  source.end = effective_end(end, opened->size);
  source.reader = std::make_unique<FileByteReader>(std::move(opened->handle), source.length());
  co_return source;
}

}  // namespace file_reader::detail
