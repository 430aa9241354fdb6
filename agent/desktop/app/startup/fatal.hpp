#pragma once

#include <string_view>

namespace desktop {

// Writes `message` as one line on standard error and ends the process with exit code 1.
[[noreturn]] void fatal(std::string_view message);

}  // namespace desktop
