/*
 * Divides the usable cores between a benchmark's two sides, pins threads to them and condenses the
 * results. The splits start from the calling thread's current affinity mask, so one taken while a
 * PinnedThread lives on that thread divides just the pinned cores; take the split first.
 */
#include "fair_run.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace bench {

namespace {

std::vector<int> allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
    }
  }
  return cores;
}

}  // namespace

CoreSplit split_cores(std::size_t per_side) { return split_cores(per_side, per_side); }

CoreSplit split_cores(std::size_t servers, std::size_t clients) {
  const auto cores = allowed_cores();
  if (servers == 0 || clients == 0 || cores.size() < servers + clients) return split_cores();
  const auto servers_end = cores.begin() + static_cast<std::ptrdiff_t>(servers);
  return CoreSplit{{cores.begin(), servers_end},
                   {servers_end, servers_end + static_cast<std::ptrdiff_t>(clients)}};
}

CoreSplit split_cores() {
  const auto cores = allowed_cores();
  // Here the two lists overlap completely; otherwise they are disjoint, and an odd core goes to
  // the clients: 5 cores give 2 and 3.
  if (cores.size() < 4) return CoreSplit{cores, cores};
  const auto half = cores.begin() + static_cast<std::ptrdiff_t>(cores.size() / 2);
  return CoreSplit{{cores.begin(), half}, {half, cores.end()}};
}

std::string cpu_list(const std::vector<int>& cores) { return fmt::format("{}", fmt::join(cores, ",")); }

PinnedThread::PinnedThread(const std::vector<int>& cores) {
  if (cores.empty() || ::sched_getaffinity(0, sizeof previous_, &previous_) != 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cores) CPU_SET(cpu, &set);
  // Stays false when the kernel refuses the mask, so the destructor leaves the affinity alone.
  restore_ = ::sched_setaffinity(0, sizeof set, &set) == 0;
}

PinnedThread::~PinnedThread() {
  // Pid 0 means the calling thread, so the object must be destroyed on the thread that made it.
  if (restore_) ::sched_setaffinity(0, sizeof previous_, &previous_);
}

std::string agent_program(const std::string& built) {
  const char* chosen = std::getenv("BENCH_AGENT");
  return chosen && *chosen ? chosen : built;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  // Only a partial sort: nothing before middle exceeds it, so the lower neighbour is the maximum
  // of that part. For {4, 1, 3, 2}, upper is 3, lower is 2 and the result 2.5.
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) return *middle;
  const double upper = *middle;
  const double lower = *std::max_element(values.begin(), middle);
  return (lower + upper) / 2;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return fmt::format("load average {} {} {}", one, five, fifteen);
}

}  // namespace bench
