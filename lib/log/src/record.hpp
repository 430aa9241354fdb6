#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "log/log.hpp"

namespace logging::detail {

// One record on its way to the subscriber and the test captures; views into the caller's data.
struct Record {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string_view target;
  std::string_view file;
  unsigned line;
  std::string_view message;
  std::span<const Field> fields;
};

}  // namespace logging::detail
