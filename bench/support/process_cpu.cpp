/*
 * Sums the on-core nanoseconds of a process and its direct children, taking the first number of
 * each live thread's schedstat.
 */
#include "support/process_cpu.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/process_memory.hpp"

namespace bench {
namespace {

std::uint64_t run_time_ns(pid_t pid) {
  std::uint64_t total = 0;
  std::error_code ec;
  // With `ec`, a process that is already gone gives an empty listing and a total of 0 instead of
  // an exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::uint64_t ran = 0;
    if (std::ifstream(task.path() / "schedstat") >> ran) total += ran;
  }
  return total;
}

}  // namespace

std::chrono::nanoseconds run_time_with_children(pid_t pid) {
  std::uint64_t total = run_time_ns(pid);
  for (const pid_t child : children_of(pid)) total += run_time_ns(child);
  return std::chrono::nanoseconds(total);
}

}  // namespace bench
