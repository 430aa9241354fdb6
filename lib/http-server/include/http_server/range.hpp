#pragma once

// The Range request header (RFC 9110, unit "bytes"), read before the length of the resource is
// known, and a streamed body cut to a length.
//
//   auto range = http_server::single_byte_range(req.headers);   // none: answer the whole
//   if (range) { ... range->first, range->last (inclusive) ... }

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/file_bytes.hpp"
#include "http_server/request.hpp"
#include "http_server/response.hpp"

namespace http_server {

// The largest last byte a range may name: one below the largest 64-bit value, so that
// last + 1 always fits.
inline constexpr std::uint64_t kLastByteLimit = UINT64_MAX - 1;

// One range of a "bytes=" value: first-last, first- (no last), or the suffix form -n
// (no first; `last` holds n).
struct RangeItem {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
  friend bool operator==(const RangeItem&, const RangeItem&) = default;
};

// The ranges of a Range value, in order; none when the value is not visible ASCII (tabs
// allowed), is of another unit, or does not parse (a blank right after "bytes=" included).
// Blanks around the commas between ranges are allowed.
std::optional<std::vector<RangeItem>> parse_byte_ranges(std::string_view value);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The one range the first Range header asks for, as written. None when there is no header, it
// is unusable, names two or more ranges or one whose last byte is below its first: such a
// header is answered as if it were absent.
std::optional<RangeItem> single_range_item(const Headers& headers);

// The bytes `item` names in a resource of `size` bytes: a last byte past the end is lowered to
// it, -n is the last n bytes (all of them when n is larger). None when nothing of the resource
// lies in the range (its first byte at or past the end, -0, any range of an empty resource):
// the answer is 416.
std::optional<ByteRange> resolve_byte_range(const RangeItem& item, std::uint64_t size);

// single_range_item resolved against the largest length, kLastByteLimit + 1 (first- ends at
// kLastByteLimit, -n is the n bytes before kLastByteLimit + 1).
std::optional<ByteRange> single_byte_range(const Headers& headers);

// Reads up to buffer.size() bytes of a source; 0 at its end.
using ReadSome =
    std::function<boost::asio::awaitable<std::expected<std::size_t, std::string>>(std::span<char>)>;

// A body of exactly `length` bytes at most, read from `read` through a buffer of `buffer_size`
// bytes and handed on in pieces as large as the server asks for (Response::chunk_size), or lent
// from that buffer (BodySource::held). It ends early when the source does, and with the
// source's error when a read fails. With `file`, where the source's bytes lie in a file, it
// names them (FileNamingBody::file_bytes) until it is first read.
std::unique_ptr<BodySource> limited_body(ReadSome read, std::uint64_t length, std::size_t buffer_size,
                                         std::optional<base::FileBytes> file = std::nullopt);

}  // namespace http_server
