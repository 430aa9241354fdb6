// The content reader: opens a media source by URL (a local file, or an HTTP(S) resource asked
// for with a Range header) for a byte range.
//
//   auto reader = file_reader::FileReader::create(30s, 30s);
//   auto source = co_await file_reader::open_media_source(*reader, url, 0, file_reader::kOpenEnd);
//   // source->reader->read(buffer) until 0; source->total_size, source->start, source->end
//
// A FileReader is a cheap handle around one HTTP client; copies share it and any number of
// opens may run at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "file_reader/io_error.hpp"
#include "file_reader/source.hpp"
#include "http_client/client.hpp"
#include "http_client/headers.hpp"
#include "url/url.hpp"

namespace file_reader {

struct ReaderOptions {
  // None: no limit of ours (the transport's own connect limit applies).
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Bounds the whole exchange of one request, reading the body included. None: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // Fails a read when the server sends nothing for this long while a byte is awaited (time a
  // slow consumer spends not reading does not count). None: no limit.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // Body bytes held for a lagging reader before the transfer waits; none: the client's default.
  // A bulk reader (a download) that commits in small pieces keeps the socket busy with more.
  std::optional<std::size_t> stream_buffer;
  // Certificate authorities to trust instead of the system store.
  std::optional<std::filesystem::path> ca_file;
  // The addresses remote sources may be fetched from; none: every address.
  http_client::AddressFilter address_filter;
};

class FileReader {
 public:
  // A reader whose client uses no proxy at all (neither configured nor from the environment).
  // Its HTTP client starts with the first remote open; when it cannot start, the remote opens
  // fail instead.
  [[nodiscard]] static std::expected<FileReader, IoError> create(ReaderOptions options);
  [[nodiscard]] static std::expected<FileReader, IoError> create(
      std::optional<std::chrono::milliseconds> connect_timeout,
      std::optional<std::chrono::milliseconds> timeout);

  // Opens `url` ("file", "http" or "https") for [start, end); `end` is exclusive, kOpenEnd for
  // an open end. `headers` go to remote sources only; Range is always set by the reader.
  boost::asio::awaitable<std::expected<OpenedSource, IoError>> open(
      const url::Url& url, const std::optional<http_client::HeaderMap>& headers, std::uint64_t start,
      std::uint64_t end) const;

  const http_client::Client& client() const { return client_; }

 private:
  explicit FileReader(http_client::Client client) : client_(std::move(client)) {}
  http_client::Client client_;
};

// "Tessaro/1.0 ({os_version}; {os_architecture})".
std::string user_agent();

// The one entry point of the stream route and the downloads: open() with the agent's
// User-Agent header and, when `if_range` is given (a validator of an earlier answer), an
// If-Range header, so that a changed resource is answered whole (OpenedSource::whole_resource)
// and that answer is handed on from its first byte (OpenedSource::start is then 0).
boost::asio::awaitable<std::expected<OpenedSource, IoError>> open_media_source(
    const FileReader& reader, const url::Url& url, std::uint64_t start, std::uint64_t end,
    const std::optional<std::string>& if_range = std::nullopt);

}  // namespace file_reader
