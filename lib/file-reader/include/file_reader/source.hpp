// What an open of the content reader hands back: a byte reader limited to the served range,
// the size of the whole source and the range itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "file_reader/io_error.hpp"

namespace file_reader {

// An exclusive end of this value means "up to the end of the source".
inline constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();

// A forward-only asynchronous byte reader, used by one task at a time. Destroying it closes the
// file or abandons the HTTP answer.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to buffer.size() bytes; 0 once the range (or the source) has ended.
  virtual boost::asio::awaitable<std::expected<std::size_t, IoError>> read(std::span<char> buffer) = 0;
};

struct OpenedSource {
  std::unique_ptr<ByteReader> reader;
  // Size of the whole source, not of the range.
  std::uint64_t total_size = 0;
  // The requested start.
  std::uint64_t start = 0;
  // The effective exclusive end: min(requested end, total_size), total_size for an open end.
  // May lie at or below `start`: the range is then empty.
  std::uint64_t end = 0;
  // The remote answer's validator of the resource: its strong ETag, else its Last-Modified; none
  // for a file and for an answer with neither.
  std::optional<std::string> validator;
  // The remote answer holds the whole resource (a 200), whatever range was asked for.
  bool whole_resource = false;

  // Bytes the reader delivers at most; 0 when end <= start (never wraps).
  std::uint64_t length() const { return end > start ? end - start : 0; }
  bool empty() const { return length() == 0; }
  // The last byte covered, end - 1 in unsigned arithmetic: for an empty source opened from 0
  // this is the largest 64-bit value, so check empty() first.
  std::uint64_t last() const { return end - 1; }
};

}  // namespace file_reader
