/*
 * Converts floating-point seconds into a Duration of whole seconds and nanoseconds. The clamping
 * form goes through the strict one and replaces what that refuses.
 */
#include "seconds.hpp"

#include <cmath>
#include <limits>

namespace playback {

using service_records::Duration;

std::optional<Duration> duration_from_secs(double secs) {
  // The upper bound is 2^64, the first double that the cast to 64 bits could not hold.
  if (!std::isfinite(secs) || secs < 0 || secs >= 18446744073709551616.0) return std::nullopt;
  double whole = std::floor(secs);
  auto nanos = static_cast<std::uint64_t>(std::llround((secs - whole) * 1e9));
  auto s = static_cast<std::uint64_t>(whole);
  // Rounding can carry: 1.9999999999 gives 1 s and 1000000000 ns, which becomes 2 s and 0 ns.
  if (nanos >= 1'000'000'000u) {
    nanos -= 1'000'000'000u;
    if (s == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    ++s;
  }
  return Duration{s, static_cast<std::uint32_t>(nanos)};
}

Duration clamped_duration(double secs) {
  if (std::isnan(secs) || secs <= 0) return {};
  if (auto d = duration_from_secs(secs)) return *d;
  return Duration{std::numeric_limits<std::uint64_t>::max(), 999'999'999u};
}

}  // namespace playback
