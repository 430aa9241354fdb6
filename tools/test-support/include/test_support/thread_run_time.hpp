#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace test_support {

// How long the threads of this process named `name` have run on a core so far, together (the
// kernel's count of each thread's time on a core, in nanoseconds).
inline std::chrono::nanoseconds thread_run_time(std::string_view name) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    std::uint64_t ran = 0;
    if (std::ifstream(task.path() / "schedstat") >> ran) total += ran;
  }
  return std::chrono::nanoseconds(total);
}

}  // namespace test_support
