// What makes a benchmark's comparison fair: the servers on one set of cores and the clients on
// the others, the two peers measured in interleaved rounds, the median of the rounds reported,
// with the machine's load beside it.
#pragma once

#include <sched.h>

#include <string>
#include <vector>

namespace bench {

struct CoreSplit {
  std::vector<int> servers;  // both servers run here, each with one thread or worker a core
  std::vector<int> clients;  // load generators and the benchmark's own client threads
};

// Halves the cores this process may run on (servers first). With fewer than 4 cores both sides
// share them all.
CoreSplit split_cores();
// The first `per_side` cores this process may run on for the servers, the next `per_side` for
// the clients; with fewer than twice as many, the halves as split_cores() gives them.
CoreSplit split_cores(std::size_t per_side);
// The first `servers` cores for the servers and the next `clients` for the clients; with fewer,
// the halves as split_cores() gives them.
CoreSplit split_cores(std::size_t servers, std::size_t clients);

// "2,3,5" form, for taskset and for reports.
std::string cpu_list(const std::vector<int>& cores);

// Runs the calling thread on the given cores while it lives; processes spawned meanwhile inherit
// them. The old set comes back at the end.
class PinnedThread {
 public:
  explicit PinnedThread(const std::vector<int>& cores);
  ~PinnedThread();
  PinnedThread(const PinnedThread&) = delete;
  PinnedThread& operator=(const PinnedThread&) = delete;

 private:
  cpu_set_t previous_{};
  bool restore_ = false;
};

// The agent program a benchmark measures: $BENCH_AGENT when set (another build, e.g. the one
// before a change), else the one built beside the benchmark.
std::string agent_program(const std::string& built);

// The median; 0 for no values.
double median(std::vector<double> values);

// "load average 0.12 0.30 0.25" from /proc/loadavg.
std::string load_average();

// Interleaves the peers' rounds (ours, theirs; then theirs, ours; ...) so that a drift of the
// machine falls on both alike.
template <class Ours, class Theirs>
void interleaved_rounds(int rounds, Ours&& ours, Theirs&& theirs) {
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours(round);
      theirs(round);
    } else {
      theirs(round);
      ours(round);
    }
  }
}

}  // namespace bench
