// A remote source: one GET with a Range header, its body streamed as it arrives.
#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "base/try.hpp"
#include "content_range.hpp"
#include "http_client/status.hpp"
#include "sources.hpp"

namespace file_reader::detail {
namespace {

IoError read_error(http_client::Error error) {
  const ErrorKind kind = error.is_timeout() ? ErrorKind::TimedOut : ErrorKind::Other;
  return IoError(kind, std::move(error));
}

// The body of the answer, limited to the served range. `skip` bytes at its front lie before the
// requested start (a server that ignored the Range header) and are dropped.
class HttpByteReader final : public ByteReader {
 public:
  HttpByteReader(http_client::ResponseStream stream, std::uint64_t skip, std::uint64_t remaining)
      : stream_(std::move(stream)), skip_(skip), remaining_(remaining) {}

  boost::asio::awaitable<std::expected<std::size_t, IoError>> read(std::span<char> out) override {
    if (remaining_ == 0 || out.empty()) co_return std::size_t{0};
    while (skip_ > 0) {
      const auto n = co_await stream_.read_some(std::span<char>(skipped_).first(
          static_cast<std::size_t>(std::min<std::uint64_t>(skip_, skipped_.size()))));
      if (!n) co_return std::unexpected(read_error(std::move(n.error())));
      if (*n == 0) {
        remaining_ = 0;  // the source ended before the range began
        co_return std::size_t{0};
      }
      skip_ -= *n;
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining_));
    AGENT_CO_ASSIGN_OR_RETURN(const auto n, co_await stream_.read_some(out.first(wanted)), read_error);
    if (n == 0) remaining_ = 0;  // the source ended before the range did
    remaining_ -= n;
    co_return n;
  }

 private:
  http_client::ResponseStream stream_;
  std::uint64_t skip_;
  std::uint64_t remaining_;
  std::array<char, 4096> skipped_{};
};

// What identifies this version of the resource: a strong ETag (a weak one may not stand in
// If-Range), else the Last-Modified date.
std::optional<std::string> validator_of(const http_client::HeaderMap& headers) {
  if (auto etag = headers.get("etag"); etag && etag->starts_with('"') && is_visible_ascii(*etag)) {
    return std::string(*etag);
  }
  if (auto modified = headers.get("last-modified");
      modified && !modified->empty() && is_visible_ascii(*modified)) {
    return std::string(*modified);
  }
  return std::nullopt;
}

std::string range_value(std::uint64_t start, std::uint64_t end) {
  if (end == kOpenEnd) return fmt::format("bytes={}-", start);
  // A closed end of 0 has no inclusive last byte; ask for the first byte, the limit serves none.
  return fmt::format("bytes={}-{}", start, end == 0 ? 0 : end - 1);
}

}  // namespace

boost::asio::awaitable<std::expected<OpenedSource, IoError>> open_http(
    const http_client::Client& client, const url::Url& url,
    const std::optional<http_client::HeaderMap>& headers, std::uint64_t start, std::uint64_t end) {
  http_client::Request request = http_client::Request::get(std::string(url.href()));
  if (headers) {
    for (const auto& header : *headers) request.headers.append(header.name, header.value, header.sensitive);
  }
  request.headers.set("Range", range_value(start, end));
  const bool request_is_conditional = request.headers.contains("If-Range");

  auto stream = co_await client.stream(std::move(request));
  if (!stream) co_return std::unexpected(IoError(ErrorKind::Other, std::move(stream.error())));

  const int status = stream->status();
  if (auto status_error = stream->head().status_error()) {
    const ErrorKind kind = (status == 401 || status == 403) ? ErrorKind::PermissionDenied
                           : status == 404                  ? ErrorKind::NotFound
                                                            : ErrorKind::Other;
    co_return std::unexpected(IoError(kind, std::move(*status_error)));
  }
  if (status != 200 && status != 206) {
    co_return std::unexpected(IoError(ErrorKind::Other, fmt::format("unexpected status code: {} {}", status,
                                                                    http_client::reason_phrase(status))));
  }

  std::uint64_t total = 0;
  std::uint64_t body_offset = 0;  // where in the source the body begins
  const auto content_range = stream->headers().get("content-range");
  if (content_range) {
    if (!is_visible_ascii(*content_range)) {
      co_return std::unexpected(IoError(ErrorKind::InvalidData, "Content-Range is not visible ASCII"));
    }
    auto parsed_total = content_range_total(*content_range);
    if (!parsed_total) {
      co_return std::unexpected(IoError(
          ErrorKind::InvalidData, fmt::format("Content-Range without a total size: {}", *content_range)));
    }
    total = *parsed_total;
  } else if (auto length = stream->head().content_length()) {
    total = *length;
  } else {
    co_return std::unexpected(IoError(ErrorKind::InvalidData, "answer announces no length"));
  }
  if (status == 206) {
    auto first = content_range ? content_range_first(*content_range) : std::nullopt;
    if (!first) {
      co_return std::unexpected(IoError(ErrorKind::InvalidData, "206 answer without a byte range"));
    }
    body_offset = *first;
  }
  // A 200 to a conditional range (If-Range) says the resource is no longer the version asked
  // about: the caller wants that whole answer, from its first byte.
  if (status == 200 && request_is_conditional) start = 0;
  // Bytes handed on must be those from `start`: a body that begins later cannot serve it.
  if (body_offset > start) {
    co_return std::unexpected(
        IoError(ErrorKind::InvalidData,
                fmt::format("answer starts at byte {}, not at the requested {}", body_offset, start)));
  }

  OpenedSource source;
  source.total_size = total;
  source.start = start;
  source.end = effective_end(end, total);
  source.validator = validator_of(stream->headers());
  source.whole_resource = status == 200;
  source.reader = std::make_unique<HttpByteReader>(std::move(*stream), start - body_offset, source.length());
  co_return source;
}

}  // namespace file_reader::detail
