#pragma once

#include "record.hpp"

namespace logging::detail {

// Hands the record to every live CaptureForTest.
void deliver_to_captures(const Record& record);

// Called once the subscriber is installed; opens the gate up to `max_level`.
void mark_subscriber_installed(Level max_level);

}  // namespace logging::detail
