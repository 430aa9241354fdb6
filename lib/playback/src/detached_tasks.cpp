#include "playback/detached_tasks.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace playback {
namespace {

std::atomic<std::size_t> g_running{0};

// Lives in the task's frame: the count drops however the task ends.
struct RunningMark {
  RunningMark() { g_running.fetch_add(1); }
  ~RunningMark() { g_running.fetch_sub(1); }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;
};

boost::asio::awaitable<void> counted(std::shared_ptr<RunningMark> mark, boost::asio::awaitable<void> task) {
  auto held = std::move(mark);
  co_await std::move(task);
}

}  // namespace

void spawn_detached(boost::asio::awaitable<void> task) {
  // Counted before it is queued, so a wait that starts right after sees it.
  auto mark = std::make_shared<RunningMark>();
  runtime::spawn(counted(std::move(mark), std::move(task)));
}

std::size_t running_report_tasks() { return g_running.load(); }

boost::asio::awaitable<std::size_t> wait_for_report_tasks(std::chrono::steady_clock::duration limit) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (g_running.load() > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    co_await runtime::sleep(std::min<std::chrono::steady_clock::duration>(10ms, deadline - now));
  }
  co_return g_running.load();
}

}  // namespace playback
