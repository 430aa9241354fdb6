/*
 * Converts times, durations and URLs between their C++ types and their JSON forms, with the range
 * and rounding rules in one place. Durations are read as float seconds cut down to whole
 * nanoseconds, or as integer milliseconds. Instants are whole Unix seconds, rounded to the nearest
 * on writing. Out-of-range input becomes an error on reading.
 */
#include "service_records/value_forms.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/quote.hpp"
#include "base/try.hpp"

namespace service_records {
namespace {

constexpr std::int64_t kNanosPerSec = 1'000'000'000;
// 2^64 seconds in nanoseconds, the first value a Duration cannot hold.
constexpr double kDurationLimitNanos = 1.8446744073709552e28;

// Integers above 2^53 may round: 18446744073709551615 becomes 2^64, which then fails the limit
// check in read_duration_secs.
double number_as_f64(const json::Number& n) {
  switch (n.type) {
    case json::Number::Type::U64: return static_cast<double>(n.u);
    case json::Number::Type::I64: return static_cast<double>(n.i);
    case json::Number::Type::F64: return n.f;
  }
  return n.f;
}

}  // namespace

std::optional<Instant> instant_from_unix_secs(std::int64_t secs) {
  using Rep = Instant::duration::rep;
  constexpr Rep kPerSec = std::chrono::duration_cast<Instant::duration>(std::chrono::seconds(1)).count();
  // Checked before multiplying, because signed overflow is undefined. With a nanosecond tick in 64
  // bits the largest second accepted is 9223372036.
  if (secs > std::numeric_limits<Rep>::max() / kPerSec || secs < std::numeric_limits<Rep>::min() / kPerSec)
    return std::nullopt;
  return Instant(Instant::duration(secs * kPerSec));
}

std::int64_t instant_to_unix_secs(Instant t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Work on the magnitude so that halves round away from the epoch on both sides.
  const bool before = ns < 0;
  // Negating the lowest 64-bit value would overflow, so one is added before the negation and again
  // after it, in unsigned. For -1.5 s the magnitude is 1500000000, which rounds up to 2 and
  // returns -2.
  const auto magnitude = before ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
  std::uint64_t secs = magnitude / kNanosPerSec;
  if (magnitude % kNanosPerSec >= kNanosPerSec / 2) ++secs;
  return before ? -static_cast<std::int64_t>(secs) : static_cast<std::int64_t>(secs);
}

json::Result<Duration> read_duration_secs(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto n, r.read_number("f64"));
  const double nanos = number_as_f64(n) * 1e9;
  // This must precede the integer cast, which is undefined for NaN or a value too large for the
  // target.
  if (!std::isfinite(nanos) || nanos >= kDurationLimitNanos)
    return std::unexpected(
        r.fix(json::Error("cannot convert float seconds to Duration: value is either too big or NaN")));
  if (nanos < 0)
    return std::unexpected(r.fix(json::Error("cannot convert float seconds to Duration: value is negative")));
  // The cast drops the fraction, and 128 bits are needed because the limit is far above 2^64
  // nanoseconds.
  const auto total = static_cast<unsigned __int128>(nanos);
  return Duration{static_cast<std::uint64_t>(total / kNanosPerSec),
                  static_cast<std::uint32_t>(total % kNanosPerSec)};
}

void write_duration_secs(json::Writer& w, Duration d) { w.f64(d.as_secs_f64()); }

std::string debug_duration(Duration d) { return json::format_f64(d.as_secs_f64()) + "s"; }

json::Result<Duration> read_duration_millis(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto n, r.read_number("u64"));
  // A number written as a float is refused even when whole, such as `5.0`.
  if (n.type != json::Number::Type::U64)
    return std::unexpected(r.fix(json::invalid_type(n.describe(), "u64")));
  return Duration::from_millis(n.u);
}

std::optional<std::uint64_t> duration_to_millis(Duration d) {
  // Halves round up: 1 s and 1500000 ns gives 1001, then 1002. The sum is 128 bits wide so that
  // large second counts cannot wrap.
  unsigned __int128 ms = static_cast<unsigned __int128>(d.secs) * 1000 + d.nanos / 1'000'000;
  if (d.nanos % 1'000'000 >= 500'000) ++ms;
  if (ms > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return static_cast<std::uint64_t>(ms);
}

json::Result<Instant> read_instant(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto n, r.read_number("i64"));
  std::int64_t secs = 0;
  if (n.type == json::Number::Type::I64) {
    secs = n.i;
  } else if (n.type == json::Number::Type::U64 &&
             n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    secs = static_cast<std::int64_t>(n.u);
  } else if (n.type == json::Number::Type::U64) {
    return std::unexpected(r.fix(json::invalid_value(n.describe(), "i64")));
  } else {
    return std::unexpected(r.fix(json::invalid_type(n.describe(), "i64")));
  }
  auto t = instant_from_unix_secs(secs);
  // A number can fit in 64 bits and still lie beyond what an Instant holds.
  if (!t) return std::unexpected(r.fix(json::Error(fmt::format("timestamp out of range: {}", secs))));
  return *t;
}

void write_instant(json::Writer& w, Instant t) { w.i64(instant_to_unix_secs(t)); }

json::Result<url::Url> read_absolute_url(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto s, r.read_string("a string representing an URL"));
  auto parsed = url::Url::parse(s);
  if (!parsed)
    return std::unexpected(
        r.fix(json::invalid_value("string " + base::debug_quote(s), parsed.error().to_string())));
  return std::move(*parsed);
}

void MillisCodec::write(json::Writer& w, Duration d) {
  // There is no way to report an error here, so a duration that is too long is written as the
  // largest 64-bit value.
  w.u64(duration_to_millis(d).value_or(std::numeric_limits<std::uint64_t>::max()));
}

}  // namespace service_records
