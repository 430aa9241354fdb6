// Value forms shared by the records that travel as JSON: durations, points in time and absolute
// URLs. Opaque application data is held as json::Value.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.hpp"
#include "json/codec.hpp"
#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "url/url.hpp"

namespace service_records {

using Duration = base::Duration;

// The platform's wall-clock time; it holds sub-second parts, the wire carries whole seconds.
using Instant = std::chrono::system_clock::time_point;

// Builds an Instant from Unix seconds; nullopt when the clock cannot hold it.
std::optional<Instant> instant_from_unix_secs(std::int64_t secs);
// Signed Unix seconds, rounded to the nearest second with halves away from the epoch.
std::int64_t instant_to_unix_secs(Instant t);

// Duration as a JSON number of seconds: any number, times 10^9 cut toward zero to whole
// nanoseconds; negative values and 2^64 seconds or more are errors.
[[nodiscard]] json::Result<Duration> read_duration_secs(json::Reader& r);
void write_duration_secs(json::Writer& w, Duration d);
// Diagnostic form: the number of seconds followed by "s" ("1.5s").
std::string debug_duration(Duration d);

// Duration as a JSON integer of milliseconds (0 to 2^64-1).
[[nodiscard]] json::Result<Duration> read_duration_millis(json::Reader& r);
// Rounded to the nearest millisecond, halves up; nullopt when that is 2^64 ms or more.
std::optional<std::uint64_t> duration_to_millis(Duration d);

// Point in time as a JSON integer of Unix seconds (signed 64-bit; fractions are errors).
[[nodiscard]] json::Result<Instant> read_instant(json::Reader& r);
void write_instant(json::Writer& w, Instant t);

// A JSON string holding an absolute URL; a string that does not parse is an invalid value that
// carries the parser's reason.
[[nodiscard]] json::Result<url::Url> read_absolute_url(json::Reader& r);

// Whether a writer puts credentials (access tokens, bearer credentials) into its text. Texts for
// pages and logs withhold them; only stored files that need them to work include them.
enum class Secrets { kWithhold, kInclude };

// Field codecs (json::field(...).with_codec(...)) for the forms above.
struct MillisCodec {
  [[nodiscard]] static json::Result<Duration> read(json::Reader& r) { return read_duration_millis(r); }
  // Callers check duration_to_millis first where the value may not fit; this writes the nearest.
  static void write(json::Writer& w, Duration d);
};
struct InstantCodec {
  [[nodiscard]] static json::Result<Instant> read(json::Reader& r) { return read_instant(r); }
  static void write(json::Writer& w, Instant t) { write_instant(w, t); }
};
struct UrlCodec {
  [[nodiscard]] static json::Result<url::Url> read(json::Reader& r) { return read_absolute_url(r); }
  static void write(json::Writer& w, const url::Url& u) { w.string(u.href()); }
};
using UrlListCodec = json::ListCodec<UrlCodec>;

}  // namespace service_records

// Durations are numbers of seconds wherever a record holds one without another codec.
template <>
struct json::Codec<service_records::Duration> {
  [[nodiscard]] static json::Result<service_records::Duration> read(json::Reader& r) {
    return service_records::read_duration_secs(r);
  }
  static void write(json::Writer& w, service_records::Duration d) {
    service_records::write_duration_secs(w, d);
  }
};
