/*
 * Builds the URL under which a player fetches a session's stream: the file name in the path,
 * session id and masked port in the query, start position in the fragment. The start position
 * comes from the fragment of the session's own URL or, without one, from the service session, and
 * is weighed against the library's record. Text that does not parse counts as a missing value and
 * raises no error.
 */
#include "playback/stream_url.hpp"

#include <charconv>
#include <limits>

#include "build_settings/build_settings.hpp"
#include "seconds.hpp"

namespace playback {
namespace {

// The mask is returned as 16 bits and combined with a port, so a wider value would be cut
// silently.
static_assert(build_settings::kFallbackPortMask >= 0 && build_settings::kFallbackPortMask <= 0xFFFF);

// A number of seconds as Rust-like float syntax allows it: an optional sign, then what
// from_chars reads, and nothing after it.
std::optional<Duration> parse_seconds(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars takes a minus sign itself, so signs left after the optional plus are refused here:
  // "-5", "+-5" and "++5" give none.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan"; duration_from_secs turns them down.
  return duration_from_secs(value);
}

std::optional<Instant> parse_unix_secs(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Larger values would turn negative in the cast below.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return service_records::instant_from_unix_secs(static_cast<std::int64_t>(value));
}

// A possible start position and the time it was last synced. Either may be missing; without the
// time, the position cannot lose to the library's record.
struct Candidate {
  std::optional<Duration> position;
  std::optional<Instant> synced_at;
};

// Reads parts such as "t=12.5;synced_at=1700000000" and skips unknown keys. The last use of a key
// counts even when it is malformed: "t=5;t=x" leaves no position.
Candidate from_fragment(std::string_view fragment) {
  Candidate out;
  while (true) {
    auto end = fragment.find(';');
    auto part = fragment.substr(0, end);
    if (auto eq = part.find('='); eq != std::string_view::npos) {
      auto key = part.substr(0, eq);
      auto value = part.substr(eq + 1);
      if (key == "t") out.position = parse_seconds(value);
      else if (key == "synced_at") out.synced_at = parse_unix_secs(value);
    }
    if (end == std::string_view::npos) break;
    fragment.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::uint16_t fallback_port_mask() { return build_settings::kFallbackPortMask; }

// The last path segment without a ".drm" ending: "/v/a.mp4.drm" gives "a.mp4". A path that ends in
// a slash gives an empty name.
std::string stream_file_name(const url::Url& url) {
  std::string_view path = url.pathname();
  if (path.size() > 3 && path.ends_with(".drm")) path.remove_suffix(4);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Fixed notation keeps exponents out of the URL: 83.456 s gives "83.456". The largest Duration has
// about 20 digits before the point, well within the buffer.
std::string fragment_seconds(Duration d) {
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d.as_secs_f64(), std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

// The candidate wins unless the library's record was modified after the candidate was synced:
// synced at 100 and modified at 200 picks the record. If either time is missing, the candidate
// stays. Session and backend are held by reference and must live until the coroutine ends.
boost::asio::awaitable<std::optional<Duration>> start_position(const PlaybackSession& session,
                                                               const BackendContext& backend) {
  Candidate candidate;
  // A fragment shuts out the service's position even when it holds no usable "t".
  if (auto fragment = session.url().fragment()) {
    candidate = from_fragment(*fragment);
  } else {
    auto [position, synced] = session.last_played_sync();
    candidate = {position, synced};
  }

  std::optional<Duration> record_position;
  std::optional<Instant> record_modified;
  if (session.content_id()) {
    if (auto library = backend.content()) {
      auto record = co_await library->get(content::ItemId(*session.content_id()));
      // A failed lookup and a missing record are treated alike: playback starts without the
      // library's position.
      if (record && *record) {
        record_position = (*record)->last_played_time;
        record_modified = (*record)->modified_at;
      }
    }
  }

  if (candidate.position) {
    if (record_position && candidate.synced_at && record_modified && *candidate.synced_at < *record_modified)
      co_return record_position;
    co_return candidate.position;
  }
  co_return record_position;
}

boost::asio::awaitable<url::Url> build_stream_url(const PlaybackSession& session,
                                                  const BackendContext& backend) {
  const auto file = stream_file_name(session.url());
  // The TLS host once its server serves with a valid certificate, the plain server until then:
  // a new user's first stream may start before the HTTPS side does.
  url::Url out = backend.host_url();
  out.set_pathname("stream/" + file);
  // Applying XOR with the same mask again gives the port back.
  const auto masked = static_cast<std::uint16_t>(backend.http_port() ^ fallback_port_mask());
  out.set_query_pairs({{"playback-session", session.id()}, {"fallback", std::to_string(masked)}});
  // Without a start position the fragment is cleared, so none is carried over from the host URL.
  auto start = co_await start_position(session, backend);
  if (start) out.set_fragment("t=" + fragment_seconds(*start));
  else out.set_fragment(std::nullopt);
  co_return out;
}

}  // namespace playback
