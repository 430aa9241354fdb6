// The two kinds of source behind FileReader::open.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "base/unique_fd.hpp"
#include "file_reader/io_error.hpp"
#include "file_reader/source.hpp"
#include "http_client/client.hpp"
#include "http_client/headers.hpp"
#include "url/url.hpp"

namespace file_reader::detail {

// min(end, total) for a closed end, total for an open one.
constexpr std::uint64_t effective_end(std::uint64_t end, std::uint64_t total) {
  return end == kOpenEnd ? total : (end < total ? end : total);
}

// Shared with blocking reads that may outlive the reader when its task is cancelled.
using FileHandle = base::UniqueFd;

struct OpenedFile {
  std::shared_ptr<FileHandle> handle;
  std::uint64_t size = 0;
  // A regular file over a block device, whose bytes a socket may take from it directly.
  bool sendable = false;
};

// Opens `path` for reading, reads its length and positions it at `start`; blocks.
std::expected<OpenedFile, IoError> open_for_reading(const char* path, std::uint64_t start);

// The source over an opened file for [start, end).
OpenedSource file_source(OpenedFile file, std::uint64_t start, std::uint64_t end);

boost::asio::awaitable<std::expected<OpenedSource, IoError>> open_file(const url::Url& url,
                                                                       std::uint64_t start,
                                                                       std::uint64_t end);

boost::asio::awaitable<std::expected<OpenedSource, IoError>> open_http(
    const http_client::Client& client, const url::Url& url,
    const std::optional<http_client::HeaderMap>& headers, std::uint64_t start, std::uint64_t end);

}  // namespace file_reader::detail
