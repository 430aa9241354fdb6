// The byte ranges of both ends of a stream: the Range header a player sends to the stream route
// (read as the route reads it, then turned into the first byte and the end it asks the content
// reader for, or resolved against the source's length), and the Content-Range header a remote server answers the content reader with.
// A NUL splits the input into two Range headers, of which the first counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content_range.hpp"
#include "http_server/range.hpp"
#include "http_server/request.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check_range_header(std::string_view bytes) {
  const auto split = bytes.find('\0');
  const std::string_view first_value = bytes.substr(0, split);
  http_server::Headers headers;
  headers.add("Range", std::string(first_value));
  if (split != std::string_view::npos) headers.add("range", std::string(bytes.substr(split + 1)));

  const auto items = http_server::parse_byte_ranges(first_value);
  if (items) require(!items->empty());
  // Resolved against a known length, a range lies within the resource.
  const auto item = http_server::single_range_item(headers);
  if (item) {
    for (const std::uint64_t size :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5000}, http_server::kLastByteLimit + 1}) {
      if (const auto resolved = http_server::resolve_byte_range(*item, size))
        require(resolved->first <= resolved->last && resolved->last < size);
    }
  }
  const auto range = http_server::single_byte_range(headers);
  if (!range) return;
  require(item.has_value());
  // One range, in order, whose end (last + 1) the stream route can compute.
  require(items && items->size() == 1);
  require(range->first <= range->last && range->last <= http_server::kLastByteLimit);
}

void check_content_range(std::string_view value) {
  namespace detail = file_reader::detail;
  (void)detail::is_visible_ascii(value);
  if (const auto total = detail::content_range_total(value)) {
    const auto slash = value.find('/');
    require(slash != std::string_view::npos);
    std::string_view digits = value.substr(slash + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Leading zeros aside, the digits are the number's own.
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    require(digits == std::to_string(*total));
  }
  if (const auto first = detail::content_range_first(value)) {
    require(value.size() > 5 && value.find('-') != std::string_view::npos);
  }
  (void)detail::parse_u64(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_range_header(bytes);
  check_content_range(bytes);
  return 0;
}
