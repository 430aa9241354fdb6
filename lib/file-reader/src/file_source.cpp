// A local file named by a file URL, read on the blocking pool.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.hpp"
#include "file_reader/file_op.hpp"
#include "runtime/start_blocking.hpp"
#include "sources.hpp"

namespace file_reader::detail {
namespace {

// Shared with blocking jobs that may outlive the reader when its task is cancelled.
using FileHandle = base::UniqueFd;

struct OpenedFile {
  std::shared_ptr<FileHandle> handle;
  std::uint64_t size = 0;
};

// One block read from the file on the blocking pool, with what the read gave.
struct Block {
  std::vector<char> bytes;
  std::expected<std::size_t, IoError> got = std::size_t{0};
};

// Reads on the blocking pool one block ahead of its consumer: as soon as a block is handed
// over, the next one (as large as the consumer last asked for) is read while the consumer
// sends this one on, so a steady reader rarely waits for the pool. At most two blocks are held.
class FileByteReader final : public ByteReader {
 public:
  FileByteReader(std::shared_ptr<FileHandle> handle, std::uint64_t remaining)
      : handle_(std::move(handle)), unread_(remaining) {}

  boost::asio::awaitable<std::expected<std::size_t, IoError>> read(std::span<char> out) override {
    if (out.empty()) co_return std::size_t{0};
    if (taken_ == held()) {
      if (unread_ == 0) co_return std::size_t{0};
      if (!ahead_) start_reading(out.size());
      auto block = co_await ahead_->receive();
      ahead_.reset();
      if (!block) co_return std::unexpected(IoError::background_task_failed());
      if (!(*block)->got) co_return std::unexpected((*block)->got.error());
      spare_ = std::exchange(current_, std::move(*block));
      taken_ = 0;
      unread_ -= held();
      if (held() == 0) {
        unread_ = 0;  // the file ended before the range did
        co_return std::size_t{0};
      }
      if (unread_ > 0) start_reading(out.size());
    }
    const std::size_t n = std::min(out.size(), held() - taken_);
    std::memcpy(out.data(), current_->bytes.data() + taken_, n);
    taken_ += n;
    co_return n;
  }

 private:
  std::size_t held() const { return current_ ? *current_->got : 0; }

  void start_reading(std::size_t size) {
    auto block = spare_ ? std::move(spare_) : std::make_shared<Block>();
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, unread_));
    if (block->bytes.size() < wanted) block->bytes.resize(wanted);
    auto job = [handle = handle_, block = std::move(block), wanted]() mutable {
      for (;;) {
        const ssize_t n = ::read(handle->get(), block->bytes.data(), wanted);
        if (n >= 0) {
          block->got = static_cast<std::size_t>(n);
          break;
        }
        if (errno != EINTR) {
          block->got = std::unexpected(IoError::from_errno(errno));
          break;
        }
      }
      return std::move(block);
    };
    ahead_.emplace(runtime::start_blocking(std::move(job)));
  }

  std::shared_ptr<FileHandle> handle_;
  std::uint64_t unread_;            // bytes of the range not yet read from the file
  std::shared_ptr<Block> current_;  // the block being handed over
  std::size_t taken_ = 0;
  std::shared_ptr<Block> spare_;
  std::optional<runtime::OneshotReceiver<std::shared_ptr<Block>>> ahead_;
};

std::expected<OpenedFile, IoError> open_blocking(const std::filesystem::path& path, std::uint64_t start) {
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
    co_return std::unexpected(IoError(ErrorKind::InvalidInput,
                                      fmt::format("file URL does not name a local path: {}", path.error())));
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
