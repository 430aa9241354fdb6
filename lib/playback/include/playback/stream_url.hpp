// The local stream URL of a session: where the player fetches the media, and the name by which
// every later command names the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "playback/backend_context.hpp"
#include "playback/session.hpp"

namespace playback {

// The build's 16-bit mask of the `fallback` port; the page scripts unmask with the same value.
std::uint16_t fallback_port_mask();

// The media file name: the last segment of the URL's path as it is written, a ".drm" suffix
// dropped.
std::string stream_file_name(const url::Url& url);

// The start position: the request fragment's `t` (unless synced before the content record last
// changed), else the service's last played time when the URL has no fragment, else the record's.
boost::asio::awaitable<std::optional<Duration>> start_position(const PlaybackSession& session,
                                                               const BackendContext& backend);

// "{base}stream/{file}?playback-session={id}&fallback={masked port}#t={start}".
boost::asio::awaitable<url::Url> build_stream_url(const PlaybackSession& session,
                                                  const BackendContext& backend);

// Seconds in the fragment's form: shortest round-trip decimal, no exponent, no ".0" (12, 12.5).
std::string fragment_seconds(Duration d);

}  // namespace playback
