// What a running process holds in memory, from /proc: its resident totals and thread count, its
// children, the CPU it used, when it has gone quiet, and where its resident pages are (heap,
// stacks, files).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Sizes in kB, as /proc reports them.
struct ResidentMemory {
  long rss_kb = 0;
  long anon_kb = 0;
  long file_kb = 0;
  long shmem_kb = 0;
  int threads = 0;

  ResidentMemory& operator+=(const ResidentMemory& other);
};

// From /proc/<pid>/status; all zero when the process is gone.
ResidentMemory resident_memory(pid_t pid);

// The live processes whose parent is `pid`.
std::vector<pid_t> children_of(pid_t pid);

// User and system CPU seconds the processes have used so far (those gone count nothing).
double cpu_seconds(const std::vector<pid_t>& pids);

// Waits until the processes have used no CPU time to speak of and kept their resident size for a
// second in a row; false when they were still busy at `limit`.
bool wait_idle(const std::vector<pid_t>& pids, std::chrono::seconds limit);

// Where the resident pages of one process are, from /proc/<pid>/smaps (kB).
struct MemoryBreakdown {
  long main_heap_kb = 0;  // the brk heap
  long arenas_kb = 0;     // malloc's per-thread arenas
  int arenas = 0;
  long stacks_kb = 0;  // the main stack and the threads' stacks
  int stacks = 0;
  long other_anon_kb = 0;   // large allocations and other anonymous mappings
  long binary_file_kb = 0;  // the program's own mapped pages (code, read-only data, embedded files)
  long binary_anon_kb = 0;  // its written data
  long libraries_file_kb = 0;
  long libraries_anon_kb = 0;  // shared libraries' written data and relocations
  std::vector<std::pair<std::string, long>> largest_libraries;  // by resident kB, largest first
};

MemoryBreakdown memory_breakdown(pid_t pid);

// Thread names (/proc/<pid>/task/*/comm) and how many threads carry each.
std::map<std::string, int> thread_names(pid_t pid);

}  // namespace bench
