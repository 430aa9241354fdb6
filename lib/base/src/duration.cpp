/*
 * Turns seconds plus nanoseconds into one nanosecond count that stops at the type's maximum
 * instead of overflowing.
 */
#include "base/duration.hpp"

#include <limits>

namespace base {

std::chrono::nanoseconds Duration::to_chrono() const {
  constexpr std::int64_t kNanosPerSec = 1'000'000'000;
  constexpr auto kMax = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
  if (secs > static_cast<std::uint64_t>(kMax / kNanosPerSec)) return std::chrono::nanoseconds(kMax);
  const auto whole = static_cast<std::int64_t>(secs) * kNanosPerSec;
  // Compared by subtraction, since the sum itself could overflow: 9223372036 seconds leave room
  // for 854775807 nanoseconds.
  if (kMax - whole < nanos) return std::chrono::nanoseconds(kMax);
  return std::chrono::nanoseconds(whole + nanos);
}

}  // namespace base
