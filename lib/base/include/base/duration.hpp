#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

namespace base {

// A non-negative span with nanosecond precision and a 64-bit count of whole seconds (wider than
// std::chrono::nanoseconds, so every value the wire can carry is representable).
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // 0 to 999'999'999

  static constexpr Duration from_secs(std::uint64_t s) { return {s, 0}; }
  static constexpr Duration from_millis(std::uint64_t ms) {
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
  }
  static constexpr Duration from_nanos(std::uint64_t ns) {
    return {ns / 1'000'000'000u, static_cast<std::uint32_t>(ns % 1'000'000'000u)};
  }
  // Seconds plus nanoseconds / 10^9 as a double: the number written on the wire.
  [[nodiscard]] double as_secs_f64() const {
    return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
  }
  // Saturates at the largest std::chrono::nanoseconds value.
  [[nodiscard]] std::chrono::nanoseconds to_chrono() const;

  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

}  // namespace base
