// A local file found by its path before it is opened for reading, so that a caller can judge the
// file itself (where its path leads once every link and dot segment is resolved) and then read
// exactly the file it judged, whatever happens to the path meanwhile. Each step runs on the
// calling thread when the kernel can answer from its caches, and on the blocking pool when it
// would have to wait (the disk, a network file system).
//
//   auto file = co_await file_reader::find_local_file(path);
//   if (file && allowed(file->real_path))
//     auto source = co_await file_reader::open_local_file(std::move(*file), 0, file_reader::kOpenEnd);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "base/file_bytes.hpp"
#include "base/unique_fd.hpp"
#include "file_reader/io_error.hpp"
#include "file_reader/source.hpp"

namespace file_reader {

struct LocalFile {
  // Where the path leads: absolute, with every link and dot segment resolved.
  std::filesystem::path real_path;
  // The file's place, not opened for reading (O_PATH). Shared with a blocking job that may
  // outlive its caller's task.
  std::shared_ptr<base::UniqueFd> place;
  // A regular file on a file system over a block device: once its path is cached, opening it
  // and reading its length wait for nothing.
  bool opens_from_memory = false;
};

// Finds the file that `path` names (links followed). Fails as opening the path would: a missing
// file with kind NotFound, a folder on the way that may not be entered with PermissionDenied.
// Nothing is opened for reading, so a device or a pipe is never touched.
boost::asio::awaitable<std::expected<LocalFile, IoError>> find_local_file(std::filesystem::path path);

// Opens the found file for [start, end) as FileReader::open opens a file URL.
boost::asio::awaitable<std::expected<OpenedSource, IoError>> open_local_file(LocalFile file,
                                                                             std::uint64_t start,
                                                                             std::uint64_t end);

// A found file opened for reading and kept for many reads, so that each of them neither finds
// nor opens it again. Before each use the path it was found by is looked up once more: the kept
// file serves only while the path still leads to it and it has not changed since.
//
//   auto kept = co_await file_reader::keep_local_file(path, std::move(*found));
//   if (auto size = co_await file_reader::kept_file_size(*kept))
//     auto source = file_reader::read_kept_file(*kept, *size, first, end);
struct KeptFile {
  std::filesystem::path path;       // the path it was found by
  std::filesystem::path real_path;  // where that path led then
  // Opened for reading; shared with the sources made from it, which may outlive the kept file.
  std::shared_ptr<base::UniqueFd> handle;
  bool opens_from_memory = false;
  std::uint64_t size_when_kept = 0;
  // Which file it is and when its contents or attributes last changed.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_s = 0;
  std::uint32_t changed_ns = 0;
};

// Opens the file found by `path` for reading and keeps it. Fails as open_local_file would.
boost::asio::awaitable<std::expected<KeptFile, IoError>> keep_local_file(std::filesystem::path path,
                                                                         LocalFile file);

// The kept file's size now, when its path still leads to it and it has not changed (neither
// written nor its attributes) since it was kept; none otherwise.
boost::asio::awaitable<std::optional<std::uint64_t>> kept_file_size(const KeptFile& file);

// Where the range of a reader of a local file (read_kept_file, open_local_file) starts in its
// file, before its first read, so that its bytes can go to a socket without passing through
// memory of ours; none for every other reader, and for a file whose reads may wait for more
// than its disk.
std::optional<base::FileBytes> file_bytes(const ByteReader& reader);

// A source over [start, end) of the kept file, whose size is `size`; fails as opening the file
// for a start beyond any file's end would.
[[nodiscard]] std::expected<OpenedSource, IoError> read_kept_file(const KeptFile& file, std::uint64_t size,
                                                                  std::uint64_t start, std::uint64_t end);

}  // namespace file_reader
