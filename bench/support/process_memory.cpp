/*
 * Parses the text files under /proc into memory and CPU figures; each call takes a new snapshot,
 * and a process that has gone mostly reads as zero or empty. The CPU ticks feed both cpu_seconds
 * and wait_idle, which compares them and the resident size from one sample to the next.
 * memory_breakdown first reads the whole list of mappings and then sorts each into a class by its
 * path, its permissions and its direct neighbours, so the list has to keep the address order of
 * smaps.
 */
#include "process_memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace bench {
namespace {

namespace fs = std::filesystem;

std::string proc_path(pid_t pid, const std::string& name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

// "VmRSS:   1234 kB" -> 1234 for the field `name`.
bool read_field(const std::string& line, const std::string& name, long& value) {
  // rfind from position 0 is a starts-with test. Without a match `value` keeps what it had, which
  // lets callers chain several fields with ||.
  if (line.rfind(name, 0) != 0) return false;
  value = std::strtol(line.c_str() + name.size(), nullptr, 10);
  return true;
}

// User and system CPU ticks of the process, from /proc/<pid>/stat.
long cpu_ticks(pid_t pid) {
  std::ifstream in(proc_path(pid, "stat"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one that ends it. Two characters further on is the state, the first field counted below.
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields from the state on: utime and stime are the 12th and 13th.
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) utime = std::atol(field.c_str());
    if (i == 13) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// One entry of smaps: the address range, permissions and path from its header line, and two of the
// sizes listed under it.
struct Mapping {
  unsigned long start = 0;
  unsigned long end = 0;
  std::string perms;
  std::string path;
  long rss_kb = 0;
  long anon_kb = 0;

  unsigned long size() const { return end - start; }
  bool anonymous() const { return path.empty() || path.rfind("[anon:", 0) == 0; }
  // "---p" marks address space that is reserved but cannot be touched, such as a guard page or the
  // unopened rest of an arena.
  bool inaccessible() const { return perms.rfind("---", 0) == 0; }
};

std::vector<Mapping> read_smaps(pid_t pid) {
  std::ifstream in(proc_path(pid, "smaps"));
  std::vector<Mapping> mappings;
  for (std::string line; std::getline(in, line);) {
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    // A header such as "7f10a000-7f10c000 rw-p ..." has only hex digits before a dash that comes
    // ahead of the first space. A line such as "Rss:    12 kB" has no dash and belongs to the
    // latest header.
    const bool header = dash != std::string::npos && space != std::string::npos && dash < space &&
                        std::all_of(
                            line.begin(), line.begin() + static_cast<std::ptrdiff_t>(dash),
                            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (header) {
      Mapping m;
      std::istringstream fields(line);
      std::string range, offset, device, inode;
      fields >> range >> m.perms >> offset >> device >> inode;
      // The path is the rest of the line, as it may hold spaces; a mapping without one leaves it
      // empty.
      std::getline(fields >> std::ws, m.path);
      m.start = std::stoul(range.substr(0, dash), nullptr, 16);
      m.end = std::stoul(range.substr(dash + 1), nullptr, 16);
      mappings.push_back(std::move(m));
      continue;
    }
    if (mappings.empty()) continue;
    read_field(line, "Rss:", mappings.back().rss_kb) ||
        read_field(line, "Anonymous:", mappings.back().anon_kb);
  }
  return mappings;
}

// malloc reserves each arena's heap as 64 MiB aligned to its size and opens it for access as it grows.
constexpr unsigned long kArenaHeapSize = 64ul << 20;

// An arena is either fully open or an open part followed directly by its closed rest: 1 MiB of
// accessible memory at an aligned start and 63 MiB of "---p" after it add up to the 64 MiB.
bool is_arena(const std::vector<Mapping>& maps, std::size_t i) {
  const auto& m = maps[i];
  if (m.start % kArenaHeapSize != 0) return false;
  if (m.size() == kArenaHeapSize) return true;
  return i + 1 < maps.size() && maps[i + 1].start == m.end && maps[i + 1].anonymous() &&
         maps[i + 1].inaccessible() && m.size() + maps[i + 1].size() == kArenaHeapSize;
}

// A thread's stack sits right above its guard page(s).
bool is_thread_stack(const std::vector<Mapping>& maps, std::size_t i) {
  // The first mapping has no neighbour below it to look at.
  if (i == 0) return false;
  const auto& guard = maps[i - 1];
  // The size limit tells a guard from larger reservations, such as the closed rest of an arena
  // that happens to end where this mapping starts.
  return guard.end == maps[i].start && guard.anonymous() && guard.inaccessible() &&
         guard.size() <= (64ul << 10);
}

}  // namespace

// Pages shared between processes are in the resident size of each, so a sum over several processes
// counts them more than once.
ResidentMemory& ResidentMemory::operator+=(const ResidentMemory& other) {
  rss_kb += other.rss_kb;
  anon_kb += other.anon_kb;
  file_kb += other.file_kb;
  shmem_kb += other.shmem_kb;
  threads += other.threads;
  return *this;
}

ResidentMemory resident_memory(pid_t pid) {
  ResidentMemory memory;
  std::ifstream in(proc_path(pid, "status"));
  long threads = 0;
  for (std::string line; std::getline(in, line);) {
    read_field(line, "VmRSS:", memory.rss_kb) || read_field(line, "RssAnon:", memory.anon_kb) ||
        read_field(line, "RssFile:", memory.file_kb) || read_field(line, "RssShmem:", memory.shmem_kb) ||
        read_field(line, "Threads:", threads);
  }
  memory.threads = static_cast<int>(threads);
  return memory;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    // A process that ended after the listing leaves no text to parse and is passed over.
    if (name_end == std::string::npos) continue;
    std::istringstream fields(text.substr(name_end + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == pid) children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

double cpu_seconds(const std::vector<pid_t>& pids) {
  long ticks = 0;
  for (const pid_t pid : pids) ticks += cpu_ticks(pid);
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The deadline is checked before each sleep, so the call can outlast `limit` by about a second,
// and a limit of zero gives false at once.
bool wait_idle(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto sample = [&] {
    long ticks = 0, rss = 0;
    for (pid_t pid : pids) {
      ticks += cpu_ticks(pid);
      rss += resident_memory(pid).rss_kb;
    }
    return std::pair{ticks, rss};
  };
  // A tick is 10 ms; a timer firing now and then is idle, a start-up still at work is not.
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  auto last = sample();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1s);
    const auto now = sample();
    // At 100 ticks a second this allows 2 ticks, or 20 ms of CPU time, for all the processes
    // together, and 64 kB of change in either direction.
    const bool quiet =
        now.first - last.first <= ticks_per_second / 50 && std::abs(now.second - last.second) <= 64;
    last = now;
    if (quiet) return true;
  }
  return false;
}

MemoryBreakdown memory_breakdown(pid_t pid) {
  std::error_code ec;
  // If the link cannot be read the name stays empty, and the program's own mappings then count
  // among the libraries.
  const auto program = fs::read_symlink(proc_path(pid, "exe"), ec).string();
  const auto maps = read_smaps(pid);
  MemoryBreakdown b;
  std::map<std::string, long> libraries;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const auto& m = maps[i];
    if (m.path == "[heap]") {
      b.main_heap_kb += m.rss_kb;
    } else if (m.path == "[stack]") {
      b.stacks_kb += m.rss_kb;
      ++b.stacks;
    } else if (m.anonymous() && !m.inaccessible() && is_arena(maps, i)) {
      b.arenas_kb += m.rss_kb;
      ++b.arenas;
    } else if (m.anonymous() && !m.inaccessible() && is_thread_stack(maps, i)) {
      b.stacks_kb += m.rss_kb;
      ++b.stacks;
    } else if (!program.empty() && m.path == program) {
      // Resident pages that are not anonymous still come from the file; the anonymous ones are
      // private copies made by writing. With 900 kB resident and 100 kB anonymous, 800 kB count as
      // file. This test precedes the one for '/', which the program's path would also pass.
      b.binary_file_kb += m.rss_kb - m.anon_kb;
      b.binary_anon_kb += m.anon_kb;
    } else if (!m.path.empty() && m.path.front() == '/') {
      b.libraries_file_kb += m.rss_kb - m.anon_kb;
      b.libraries_anon_kb += m.anon_kb;
      // A library is mapped in several pieces, which add up under its file name.
      libraries[fs::path(m.path).filename().string()] += m.rss_kb;
    } else {
      b.other_anon_kb += m.rss_kb;
    }
  }
  // The map is ordered by name, so its entries move to a vector to be sorted by size.
  b.largest_libraries.assign(libraries.begin(), libraries.end());
  std::sort(b.largest_libraries.begin(), b.largest_libraries.end(),
            [](const auto& x, const auto& y) { return x.second > y.second; });
  return b;
}

std::map<std::string, int> thread_names(pid_t pid) {
  std::map<std::string, int> names;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc_path(pid, "task"), ec)) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    ++names[name];
  }
  return names;
}

}  // namespace bench
