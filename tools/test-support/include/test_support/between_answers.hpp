#pragma once

// How busy a server's threads are while its client waits between an answer and its next
// request: the time that they ran on a core over that time, summed over the pauses, so that the
// work of the answers themselves is left out.

#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class RunTimeBetweenAnswers {
 public:
  // The threads named `name` of this process (or of the process `pid`), as they are now. In this
  // process they are read from their CPU clocks, which count a thread's time on a core up to now
  // even while it runs; of another process, from the kernel's schedstat, which counts it once the
  // thread leaves its core (so a thread still at the work of an answer seems to do some of it in
  // the pause after).
  explicit RunTimeBetweenAnswers(const std::string& name, int pid = 0) {
    std::error_code ec;
    const std::string tasks = pid > 0 ? "/proc/" + std::to_string(pid) + "/task" : "/proc/self/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::string comm;
      std::getline(std::ifstream(task.path() / "comm"), comm);
      if (comm != name) continue;
      if (pid > 0) {
        schedstats_.push_back(task.path() / "schedstat");
      } else {
        clocks_.push_back(thread_cpu_clock(std::stoi(task.path().filename().string())));
      }
    }
  }

  // An answer has come: a pause starts.
  void answered() {
    paused_at_ = Clock::now();
    ran_at_ = ran_so_far();
  }
  // The next request is about to go: the pause ends.
  void asking() {
    if (paused_at_ == Clock::time_point{}) return;
    ran_ += ran_so_far() - ran_at_;
    paused_ += Clock::now() - paused_at_;
    paused_at_ = {};
  }
  // Their time on a core over the pauses' time (in cores).
  double share() const {
    return paused_.count() > 0 ? std::chrono::duration<double>(ran_) / std::chrono::duration<double>(paused_)
                               : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The CPU clock of a thread of this process (the kernel's encoding of its id).
  static clockid_t thread_cpu_clock(int tid) {
    return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
  }

  // The threads' time on a core so far.
  std::chrono::nanoseconds ran_so_far() const {
    std::chrono::nanoseconds total{0};
    for (const clockid_t clock : clocks_) {
      timespec t{};
      if (::clock_gettime(clock, &t) == 0)
        total += std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }
    for (const auto& path : schedstats_) {
      std::uint64_t ran = 0;
      if (std::ifstream(path) >> ran) total += std::chrono::nanoseconds(ran);
    }
    return total;
  }

  std::vector<std::filesystem::path> schedstats_;
  std::vector<clockid_t> clocks_;
  Clock::time_point paused_at_{};
  std::chrono::nanoseconds ran_at_{};
  std::chrono::nanoseconds ran_{};
  Clock::duration paused_{};
};

// Waits until the threads named `name` of this process (or the process `pid`) are done with what
// they were doing, so that they run for less than 2% of the time (up to 30 s); whether they are.
inline bool wait_until_quiet(const std::string& name, int pid = 0) {
  using namespace std::chrono_literals;
  for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    RunTimeBetweenAnswers idle(name, pid);
    idle.answered();
    std::this_thread::sleep_for(100ms);
    idle.asking();
    if (idle.share() < 0.02) return true;
  }
  return false;
}

}  // namespace test_support
