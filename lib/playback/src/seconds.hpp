// Durations from and to numbers of seconds.
#pragma once

#include <optional>
#include <string_view>

#include "service_records/value_forms.hpp"

namespace playback {

// Seconds to the nearest nanosecond; none when negative, not finite or too large.
std::optional<service_records::Duration> duration_from_secs(double secs);
// The same, with negative and not finite values as zero and too large ones as the largest.
service_records::Duration clamped_duration(double secs);

}  // namespace playback
