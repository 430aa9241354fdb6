#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "record.hpp"

namespace logging::detail {

// "2026-12-15T03:17:05.123456Z": UTC, microseconds.
std::string format_timestamp(std::chrono::system_clock::time_point time);

// "{timestamp} {level:>5} {target}: {file}:{line}: {message} {name}={value} ..." (no location
// part when the file is unknown), with ANSI
// colour sequences around the parts when `colour` is set. No trailing newline.
std::string format_line(const Record& record, bool colour);

// The source path as shown in a line: relative to the source tree when it lies inside it.
std::string_view display_path(std::string_view file);

}  // namespace logging::detail
