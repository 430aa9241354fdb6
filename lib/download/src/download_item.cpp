// The transfer of one claimed item into its download file and the final rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include "download/download_item.hpp"
#include "file_reader/file_op.hpp"
#include "file_reader/file_reader.hpp"
#include "log/log.hpp"

namespace download {
namespace {

namespace asio = boost::asio;
using file_reader::ErrorKind;
using file_reader::IoError;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "download::manager";

// Shared with blocking jobs, which may outlive the run when its task is dropped.
struct FileHandle {
  explicit FileHandle(int fd) : fd(fd) {}
  ~FileHandle() { ::close(fd); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd;
};

struct OpenedFile {
  std::shared_ptr<FileHandle> handle;
  std::uint64_t resume_at = 0;
};

using Buffer = std::vector<char>;

std::unexpected<DownloadItemError> logged(DownloadItemError error) {
  if (const auto* io = error.io_error()) {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", *io));
  } else {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", *error.queue_error()));
  }
  return std::unexpected(std::move(error));
}

// A failure seen while the run is being dropped is the drop's echo, not an error of the run.
asio::awaitable<void> stop_if_dropped() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

std::expected<void, IoError> make_download_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  return {};
}

std::expected<OpenedFile, IoError> open_download_file(const std::filesystem::path& path,
                                                      std::optional<Progress> progress) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  auto handle = std::make_shared<FileHandle>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(IoError::from_errno(errno));
  const std::uint64_t resume_at = resume_offset(progress, static_cast<std::uint64_t>(info.st_size));
  if (::ftruncate(fd, static_cast<off_t>(resume_at)) != 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  if (::lseek(fd, static_cast<off_t>(resume_at), SEEK_SET) < 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  return OpenedFile{std::move(handle), resume_at};
}

std::expected<void, IoError> write_all(const FileHandle& file, const Buffer& buffer, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t written = ::write(file.fd, buffer.data() + done, n - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (written == 0) return std::unexpected(IoError(ErrorKind::WriteZero, "failed to write whole buffer"));
    done += static_cast<std::size_t>(written);
  }
  return {};
}

std::expected<void, IoError> rename_file(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

// The other item (if any) whose recorded file or download file is `path`.
std::optional<ItemId> owner_of(const std::vector<Item>& items, ItemId self,
                               const std::filesystem::path& dir, const std::filesystem::path& path) {
  for (const auto& other : items) {
    if (other.id == self) continue;
    if ((other.path && *other.path == path) || dir / other.file_name() == path) return other.id;
  }
  return std::nullopt;
}

// "name (12).ext": a final name that another item's file already has.
std::string own_variant(const std::string& name, ItemId id) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{} ({})", name, id);
  return fmt::format("{} ({}){}", name.substr(0, dot), id, name.substr(dot));
}

asio::awaitable<std::expected<std::filesystem::path, DownloadItemError>> choose_final_path(
    const Item& item, const ManagerShared& shared) {
  const std::filesystem::path wanted = shared.dir / final_file_name(item);
  auto items = co_await shared.queue.list();
  if (!items) co_return std::unexpected(DownloadItemError(std::move(items.error())));
  if (!owner_of(*items, item.id, shared.dir, wanted)) co_return wanted;
  const std::filesystem::path variant = shared.dir / own_variant(final_file_name(item), item.id);
  if (auto owner = owner_of(*items, item.id, shared.dir, variant)) {
    co_return std::unexpected(DownloadItemError(IoError(
        ErrorKind::AlreadyExists, fmt::format("file name {} is taken by item {}", variant.filename().string(), *owner))));
  }
  co_return variant;
}

}  // namespace

boost::asio::awaitable<std::expected<std::filesystem::path, DownloadItemError>> download_item(
    const Item& item, const Claim& claim, std::shared_ptr<ManagerShared> shared,
    runtime::Sender<ItemId> stop, DownloadOptions options) {
  const ItemId id = item.id;
  const std::filesystem::path download_path = shared->dir / item.file_name();

  auto make_dir = [dir = shared->dir] { return make_download_dir(dir); };
  if (auto made = co_await file_reader::run_file_op(std::move(make_dir)); !made) {
    co_await stop_if_dropped();
    co_return logged(std::move(made.error()));
  }

  // The download file must not be another item's finished file, which the cut below would empty.
  {
    auto items = co_await shared->queue.list();
    if (!items) co_return logged(std::move(items.error()));
    for (const auto& other : *items) {
      if (other.id != id && other.path && *other.path == download_path) {
        co_return logged(IoError(ErrorKind::AlreadyExists,
                                 fmt::format("download file {} is the file of item {}",
                                             download_path.filename().string(), other.id)));
      }
    }
  }

  auto test_exists = [path = download_path]() -> std::expected<bool, IoError> {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
  };
  const auto exists = co_await file_reader::run_file_op(std::move(test_exists));
  DownloadEvent begun = exists.value_or(false) ? DownloadEvent(event::Resumed{id})
                                               : DownloadEvent(event::Started{id});
  co_await shared->dispatch_event(std::move(begun));

  auto open_file = [path = download_path, progress = item.progress] {
    return open_download_file(path, progress);
  };
  auto file = co_await file_reader::run_file_op(std::move(open_file));
  if (!file) {
    co_await stop_if_dropped();
    co_return logged(std::move(file.error()));
  }
  const std::uint64_t resume_at = file->resume_at;

  auto reader = file_reader::FileReader::create(
      file_reader::ReaderOptions{.stall_timeout = options.stall_timeout, .ca_file = options.ca_file});
  if (!reader) co_return logged(std::move(reader.error()));
  auto source = co_await file_reader::open_media_source(*reader, item.url, resume_at, file_reader::kOpenEnd);
  if (!source) {
    co_await stop_if_dropped();
    co_return logged(std::move(source.error()));
  }
  const std::uint64_t filesize = source->total_size;
  if (filesize < resume_at) {
    co_return logged(IoError(ErrorKind::InvalidData,
                             fmt::format("source of {} bytes is shorter than the {} bytes already downloaded",
                                         filesize, resume_at)));
  }
  std::uint64_t downloaded = resume_at;
  auto buffer = std::make_shared<Buffer>(kChunkSize, '\0');
  auto event_clock = Clock::now();

  if (auto stored = co_await shared->queue.set_filesize(claim, filesize); !stored) {
    co_return logged(std::move(stored.error()));
  }

  for (;;) {
    auto n = co_await source->reader->read(std::span<char>(buffer->data(), buffer->size()));
    if (!n) {
      co_await stop_if_dropped();
      co_return logged(std::move(n.error()));
    }
    if (*n == 0) break;

    auto write = [handle = file->handle, buffer, count = *n] { return write_all(*handle, *buffer, count); };
    if (auto written = co_await file_reader::run_file_op(std::move(write)); !written) {
      co_await stop_if_dropped();
      co_return logged(std::move(written.error()));
    }
    downloaded += *n;

    if (auto stored = co_await shared->queue.set_downloaded(claim, downloaded); !stored) {
      const QueueError& error = stored.error();
      const bool paused = error.kind() == QueueError::Kind::ItemNotInProgress &&
                          error.status() == ItemStatus::Paused;
      const bool removed = error.kind() == QueueError::Kind::ItemNotFound;
      if (!paused && !removed) co_return logged(error);
      AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", error));
      co_await stop.send(id);  // the worker drops this run at its next wait
    }

    if (Clock::now() - event_clock >= kProgressInterval) {
      DownloadEvent progress = event::Downloading{id, downloaded, filesize};
      co_await shared->dispatch_event(std::move(progress));
      event_clock = Clock::now();
    }
  }

  // A source that ends before its announced size leaves a file to resume, not a finished one.
  if (downloaded < filesize) {
    co_return logged(IoError(ErrorKind::UnexpectedEof,
                             fmt::format("source ended after {} of {} bytes", downloaded, filesize)));
  }

  auto final_path = co_await choose_final_path(item, *shared);
  if (!final_path) co_return logged(std::move(final_path.error()));
  auto rename = [from = download_path, to = *final_path] { return rename_file(from, to); };
  if (auto renamed = co_await file_reader::run_file_op(std::move(rename)); !renamed) {
    co_await stop_if_dropped();
    co_return logged(std::move(renamed.error()));
  }
  co_return std::move(*final_path);
}

}  // namespace download
