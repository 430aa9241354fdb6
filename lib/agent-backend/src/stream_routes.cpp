// The media stream route and the stream close route.
#include <sys/types.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "agent_backend/app_state.hpp"
#include "file_reader/file_reader.hpp"
#include "file_reader/local_file.hpp"
#include "handlers.hpp"
#include "http_server/media_type.hpp"
#include "http_server/range.hpp"
#include "library_file.hpp"
#include "log/log.hpp"
#include "playback/client.hpp"

namespace agent_backend {
namespace {

constexpr std::string_view kTarget = "agent_backend::router::stream";
// With `pd`, the last byte served is at most the first plus this.
constexpr std::uint64_t kPdCap = 0x200000;
constexpr std::size_t kReadBuffer = 128 * 1024;
// The largest piece of the body handed to the server at a time.
constexpr std::size_t kFrameSize = 4096;
constexpr std::string_view kDefaultMediaType = "video/mp4";
// The largest offset of a byte in a file.
constexpr std::uint64_t kLastFileOffset = std::numeric_limits<off_t>::max();

std::string media_type(std::string_view file) {
  if (auto ext = http_server::file_extension(file)) {
    if (auto type = http_server::media_type_for_extension(*ext)) return std::string(*type);
  }
  return std::string(kDefaultMediaType);
}

http_server::Response open_failure(const file_reader::IoError& e) {
  AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", e));
  switch (e.kind()) {
    case file_reader::ErrorKind::NotFound: return http_server::Response::empty(404);
    case file_reader::ErrorKind::PermissionDenied:
      AGENT_LOG_ERROR(kTarget, "Permission denied", logging::field("e", 403));
      return http_server::Response::empty(403);
    default: return http_server::Response::empty(500);
  }
}

// Nothing of the source lies in the range: the standard answer instead of an inverted range.
http_server::Response unsatisfiable(std::uint64_t total) {
  auto res = http_server::Response::empty(416);
  res.headers.add("content-range", fmt::format("bytes */{}", total));
  return res;
}

// A remote server's answer to a range that begins past its end.
bool refused_as_unsatisfiable(const file_reader::IoError& e) {
  return e.cause() && e.cause()->status() == 416;
}

// The session's media opened for [first, end), or the route's answer when it cannot be.
boost::asio::awaitable<std::expected<file_reader::OpenedSource, http_server::Response>> open_media(
    AppState& state, playback::PlaybackSession& session, std::uint64_t first, std::uint64_t end) {
  auto served = co_await open_served_media(*state.content_manager, *state.file_reader, session, first, end);
  if (!served) {
    AGENT_LOG_WARN(kTarget, "not a file of the library", logging::field("url", session.url().href()));
    co_return std::unexpected(http_server::Response::empty(404));
  }
  if (!*served) {
    // The length a 416 names comes from an open of the first byte.
    if (first > 0 && refused_as_unsatisfiable(served->error())) {
      auto whole = co_await open_media(state, session, 0, 1);
      if (!whole) co_return whole;
      co_return std::unexpected(unsatisfiable(whole->total_size));
    }
    co_return std::unexpected(open_failure(served->error()));
  }
  co_return std::move(**served);
}

http_server::ReadSome read_from(std::unique_ptr<file_reader::ByteReader> reader) {
  std::shared_ptr<file_reader::ByteReader> shared(std::move(reader));
  return [shared](std::span<char> buffer) -> boost::asio::awaitable<std::expected<std::size_t, std::string>> {
    auto got = co_await shared->read(buffer);
    if (!got) co_return std::unexpected(got.error().to_string());
    co_return *got;
  };
}

}  // namespace

boost::asio::awaitable<http_server::Response> stream_handler(AppState& state, http_server::Request req,
                                                             StreamQuery query) {
  auto session = playback::find_session(state.playback->sessions(), query.playback_session);
  if (!session) {
    if (session.error().is<playback::SessionError::SessionNotFound>())
      co_return http_server::Response::empty(404);
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", session.error()));
    AGENT_LOG_ERROR(kTarget, "", logging::field("e", 500));
    co_return http_server::Response::empty(500);
  }
  // A range is resolved against the source's length, which its open tells; one whose place
  // depends on that length (the last n bytes) or lies past any file's end waits for an open
  // of the first byte to tell it.
  const auto item = http_server::single_range_item(req.headers);
  std::optional<http_server::ByteRange> range;
  if (item && (!item->first || *item->first > kLastFileOffset)) {
    auto probe = co_await open_media(state, **session, 0, 1);
    if (!probe) co_return std::move(probe.error());
    range = http_server::resolve_byte_range(*item, probe->total_size);
    if (!range) co_return unsatisfiable(probe->total_size);
  } else if (item) {
    range = http_server::resolve_byte_range(*item, http_server::kLastByteLimit + 1);
  }
  const std::uint64_t first = range ? range->first : 0;
  const std::uint64_t end = (range ? range->last : http_server::kLastByteLimit) + 1;
  auto opened = co_await open_media(state, **session, first, end);
  session->reset();  // a close from now on does not stop this body
  if (!opened) co_return std::move(opened.error());

  const std::uint64_t total = opened->total_size;
  if (range && first >= total) co_return unsatisfiable(total);
  std::uint64_t stop = opened->end;  // exclusive
  if (query.pd) stop = std::min(stop, first + std::min(kPdCap + 1, UINT64_MAX - first));
  const std::uint64_t length = stop > first ? stop - first : 0;

  // A local file's bytes may go to a plain socket straight from the file.
  auto file = file_reader::file_bytes(*opened->reader);
  auto body =
      http_server::limited_body(read_from(std::move(opened->reader)), length, kReadBuffer, std::move(file));
  auto res = http_server::Response::streamed(range ? 206 : 200, std::move(body), length);
  res.chunk_size = kFrameSize;
  // A player asks for its next range as soon as it has read this one.
  res.awake_for_next = true;
  res.headers.add("content-length", std::to_string(length));
  if (range) res.headers.add("content-range", fmt::format("bytes {}-{}/{}", first, stop - 1, total));
  res.headers.add("content-type", media_type(req.param("file").value_or("")));
  co_return res;
}

boost::asio::awaitable<http_server::Response> close_stream_handler(AppState& state, http_server::Request,
                                                                   CloseQuery query) {
  auto closed = co_await playback::close_playback_session(*state.playback, std::move(query.playback_session),
                                                          query.reason);
  if (closed) co_return http_server::Response::empty(200);
  if (closed.error().is<playback::SessionError::SessionNotFound>())
    co_return http_server::Response::empty(404);
  AGENT_LOG_ERROR(kTarget, closed.error().debug());
  co_return http_server::Response::empty(500);
}

}  // namespace agent_backend
