#pragma once

// The system's `ip` tool, for tests and benchmarks that join network namespaces to this one.

#include <string>
#include <vector>

namespace test_support {

// Runs `ip` with `args` from the calling thread (and so in its network namespace); whether it
// ran and succeeded.
bool run_ip(std::vector<std::string> args);

}  // namespace test_support
