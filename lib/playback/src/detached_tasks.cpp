#include "playback/detached_tasks.hpp"

#include <algorithm>

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace playback {
namespace {

// Lives in the task's frame: the count drops however the task ends.
class RunningMark {
 public:
  explicit RunningMark(std::shared_ptr<std::atomic<std::size_t>> running) : running_(std::move(running)) {
    running_->fetch_add(1);
  }
  ~RunningMark() { running_->fetch_sub(1); }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  std::shared_ptr<std::atomic<std::size_t>> running_;
};

boost::asio::awaitable<void> counted(std::shared_ptr<RunningMark> mark, boost::asio::awaitable<void> task) {
  auto held = std::move(mark);
  co_await std::move(task);
}

}  // namespace

void ReportTasks::spawn(boost::asio::awaitable<void> task) {
  // Counted before it is queued, so a wait that starts right after sees it.
  auto mark = std::make_shared<RunningMark>(running_);
  runtime::spawn(counted(std::move(mark), std::move(task)));
}

boost::asio::awaitable<std::size_t> ReportTasks::wait(std::chrono::steady_clock::duration limit) const {
  using namespace std::chrono_literals;
  const auto running = running_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running->load() > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    co_await runtime::sleep(std::min<std::chrono::steady_clock::duration>(10ms, deadline - now));
  }
  co_return running->load();
}

}  // namespace playback
