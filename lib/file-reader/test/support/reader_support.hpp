#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "file_reader/file_reader.hpp"

namespace file_reader::testing {

// Reads the source to its end in pieces of `piece` bytes.
boost::asio::awaitable<std::expected<std::string, IoError>> read_all(ByteReader& reader,
                                                                     std::size_t piece = 4096);

// A body whose bytes differ by position, so misplaced bytes show.
std::string pattern(std::size_t size);

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& contents) const;

 private:
  std::filesystem::path path_;
};

FileReader make_reader(ReaderOptions options = {});

}  // namespace file_reader::testing

namespace file_reader::testing {

// What an open gave, with everything its reader delivered.
struct Outcome {
  std::optional<IoError> open_error;
  std::uint64_t total_size = 0, start = 0, end = 0, last = 0;
  std::uint64_t length = 0;
  std::string body;
  std::optional<IoError> read_error;
};

// open_media_source, then reads to the end; blocks the calling (test) thread.
Outcome open_and_read(const FileReader& reader, std::string_view url, std::uint64_t start, std::uint64_t end,
                      std::optional<std::string> if_range = std::nullopt);

}  // namespace file_reader::testing
