#pragma once

// How busy a server's threads are while its client waits between an answer and its next
// request: the time that they ran on a core over that time, summed over the pauses, so that the
// work of the answers themselves is left out.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

class RunTimeBetweenAnswers {
 public:
  // The threads named `name` of this process (or of the process `pid`), as they are now.
  explicit RunTimeBetweenAnswers(const std::string& name, int pid = 0) {
    std::error_code ec;
    const std::string tasks = pid > 0 ? "/proc/" + std::to_string(pid) + "/task" : "/proc/self/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::string comm;
      std::getline(std::ifstream(task.path() / "comm"), comm);
      if (comm == name) schedstats_.push_back(task.path() / "schedstat");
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
    return paused_.count() > 0 ? std::chrono::duration<double>(ran_) / std::chrono::duration<double>(paused_) : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The kernel's count of the threads' time on a core.
  std::chrono::nanoseconds ran_so_far() const {
    std::uint64_t total = 0;
    for (const auto& path : schedstats_) {
      std::uint64_t ran = 0;
      if (std::ifstream(path) >> ran) total += ran;
    }
    return std::chrono::nanoseconds(total);
  }

  std::vector<std::filesystem::path> schedstats_;
  Clock::time_point paused_at_{};
  std::chrono::nanoseconds ran_at_{};
  std::chrono::nanoseconds ran_{};
  Clock::duration paused_{};
};

}  // namespace test_support
