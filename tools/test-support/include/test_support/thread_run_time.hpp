#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace test_support {

namespace detail {

// The sum over the threads of this process named `name` of the first `fields` numbers of their
// scheduler counts: the time on a core, then the time ready to run but kept off one.
inline std::chrono::nanoseconds schedstat_sum(std::string_view name, int fields) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    std::ifstream counts(task.path() / "schedstat");
    for (int i = 0; i < fields; ++i) {
      std::uint64_t value = 0;
      if (counts >> value) total += value;
    }
  }
  return std::chrono::nanoseconds(total);
}

}  // namespace detail

// How long the threads of this process named `name` have run on a core so far, together (the
// kernel's count of each thread's time on a core, in nanoseconds).
inline std::chrono::nanoseconds thread_run_time(std::string_view name) {
  return detail::schedstat_sum(name, 1);
}

// How long those threads have been running or ready to run: what a thread that does not sleep
// adds however busy the machine is, where its time on a core falls with the cores it gets.
inline std::chrono::nanoseconds thread_runnable_time(std::string_view name) {
  return detail::schedstat_sum(name, 2);
}

}  // namespace test_support
