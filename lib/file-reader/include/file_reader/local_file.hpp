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

#include <boost/asio/awaitable.hpp>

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

}  // namespace file_reader
