// FileReader: its client and the scheme dispatch of an open.
#include <fmt/format.h>

#include "file_reader/file_reader.hpp"
#include "sources.hpp"
#include "sys_info/sys_info.hpp"

namespace file_reader {

// Sets up the HTTP client a reader works with, then routes each open by the URL's scheme to the
// file source or the HTTP source. The options are copied into the client's own, with proxies
// turned off, and a client that cannot be built is returned as an Other error carrying its cause.
// Media opens pass through the same dispatch after their request headers have been added.
std::expected<FileReader, IoError> FileReader::create(ReaderOptions options) {
  http_client::ClientOptions client_options;
  client_options.connect_timeout = options.connect_timeout;
  client_options.timeout = options.timeout;
  client_options.read_timeout = options.stall_timeout;
  client_options.proxy = http_client::Proxy::off();
  client_options.ca_file = std::move(options.ca_file);
  client_options.address_filter = std::move(options.address_filter);
  if (options.stream_buffer) client_options.stream_buffer_limit = *options.stream_buffer;
  auto client = http_client::Client::create(std::move(client_options));
  if (!client) return std::unexpected(IoError(ErrorKind::Other, std::move(client.error())));
  return FileReader(std::move(*client));
}

std::expected<FileReader, IoError> FileReader::create(
    std::optional<std::chrono::milliseconds> connect_timeout,
    std::optional<std::chrono::milliseconds> timeout) {
  return create(ReaderOptions{.connect_timeout = connect_timeout, .timeout = timeout});
}

boost::asio::awaitable<std::expected<OpenedSource, IoError>> FileReader::open(
    const url::Url& url, const std::optional<http_client::HeaderMap>& headers, std::uint64_t start,
    std::uint64_t end) const {
  // The headers go to the HTTP source only; a file open takes just the range.
  const std::string_view scheme = url.scheme();
  if (scheme == "file") co_return co_await detail::open_file(url, start, end);
  if (scheme == "http" || scheme == "https") {
    co_return co_await detail::open_http(client_, url, headers, start, end);
  }
  co_return std::unexpected(IoError(ErrorKind::Unsupported, fmt::format("Unsupported scheme: {}", scheme)));
}

std::string user_agent() {
  return fmt::format("Tessaro/1.0 ({}; {})", sys_info::os_version(), sys_info::os_architecture());
}

boost::asio::awaitable<std::expected<OpenedSource, IoError>> open_media_source(
    const FileReader& reader, const url::Url& url, std::uint64_t start, std::uint64_t end,
    const std::optional<std::string>& if_range) {
  std::optional<http_client::HeaderMap> headers(std::in_place);
  headers->set("User-Agent", user_agent());
  // A server whose copy no longer matches this validator answers with the whole source instead of
  // the range, so bytes of two versions are not joined.
  if (if_range) headers->set("If-Range", *if_range);
  // Awaited here because open() takes the headers by reference and they live in this coroutine's
  // frame.
  co_return co_await reader.open(url, headers, start, end);
}

}  // namespace file_reader
