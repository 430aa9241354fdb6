#include "runtime/event_loop.hpp"

#include <sched.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "runtime/blocking.hpp"
#include "runtime/channel.hpp"
#include "runtime/mutex.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "test_support/spawn.hpp"
#include "test_support/thread_run_time.hpp"

namespace runtime {
namespace {

std::vector<int> allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
  return cores;
}

// Runs this test program with one filter from a thread pinned to `cores`, so that the child
// starts with only those; its exit status.
int run_pinned(const std::vector<int>& cores, const std::string& filter) {
  int status = -1;
  std::thread spawner([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cores) CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return;
    const pid_t pid = test_support::spawn("/proc/self/exe", {"--gtest_filter=" + filter});
    if (pid < 0) return;
    ::waitpid(pid, &status, 0);
  });
  spawner.join();
  return status;
}

TEST(EventLoop, RunsOneThreadACoreOfTheProcessAffinity) {
  const auto cores = allowed_cores();
  ASSERT_FALSE(cores.empty());
  EXPECT_EQ(event_loop_threads(), std::max<unsigned>(2, static_cast<unsigned>(cores.size())));
}

// Under taskset (or a container's CPU limit) the machine has more cores than the process may
// use: the runtime counts only the latter.
TEST(EventLoop, FollowsARestrictedAffinity) {
  const auto cores = allowed_cores();
  if (cores.size() < 4) GTEST_SKIP() << "needs 4 cores to leave some out";
  for (const std::size_t count : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(count);
    const std::vector<int> some(cores.begin(), cores.begin() + static_cast<std::ptrdiff_t>(count));
    const int status = run_pinned(some, "EventLoop.RunsOneThreadACoreOfTheProcessAffinity");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A connection's socket and timers live on the executor it was given, with no strand: work posted
// there must never run on two threads at once, however long one piece of it takes.
TEST(EventLoop, RunsTheWorkOfOneExecutorOneAtATime) {
  const auto loop = executor();
  constexpr int kJobs = 16;
  std::atomic<int> inside{0}, most{0}, done{0};
  std::promise<void> all_done;
  for (int i = 0; i < kJobs; ++i) {
    boost::asio::post(loop, [&] {
      const int now = inside.fetch_add(1) + 1;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      inside.fetch_sub(1);
      if (done.fetch_add(1) + 1 == kJobs) all_done.set_value();
    });
  }
  all_done.get_future().wait();
  EXPECT_EQ(most.load(), 1);
}

// A loop asked to stay awake polls all through the period, doing what comes meanwhile, and sleeps
// again once it is over. Whether it is awake shows in the time the runtime's threads spend running
// or ready to run while nothing else runs on them, asleep in their time on a core.
TEST(EventLoop, StaysAwakeForThePeriodAskedThenSleeps) {
  using namespace std::chrono_literals;
  const auto loop = executor();
  const auto start = test_support::thread_runnable_time("runtime");
  boost::asio::post(loop, [] { stay_awake(std::chrono::microseconds(400ms)); });
  std::this_thread::sleep_for(100ms);
  std::promise<void> done;
  boost::asio::post(loop, [&done] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(1s), std::future_status::ready);
  std::this_thread::sleep_for(100ms);
  EXPECT_GE(test_support::thread_runnable_time("runtime") - start, 20ms);

  std::this_thread::sleep_for(400ms);  // past the period
  const auto rested = test_support::thread_run_time("runtime");
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(test_support::thread_run_time("runtime") - rested, 10ms);
}

// New work is dealt out to every loop, so that connections and tasks use all the threads.
TEST(EventLoop, DealsOutWorkToEveryLoop) {
  const unsigned loops = event_loop_threads();
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<std::future<void>> ran;
  for (unsigned i = 0; i < 2 * loops; ++i) {
    auto job = std::make_shared<std::promise<void>>();
    ran.push_back(job->get_future());
    boost::asio::post(executor(), [&, job] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      job->set_value();
    });
  }
  for (auto& f : ran) f.wait();
  EXPECT_EQ(threads.size(), loops);
}

// A coroutine started straight on a loop, as the server starts a connection, resumes on that
// loop's thread after every wait on the runtime: a blocking call, a channel fed by another task,
// a contended lock, a sleep, a join.
TEST(EventLoop, ACoroutineOnALoopResumesOnItsThread) {
  auto [sender, receiver] = channel<int>(1);
  Mutex mutex;
  std::promise<std::vector<bool>> result;
  auto body = [](Receiver<int> receiver, Mutex& mutex) -> boost::asio::awaitable<std::vector<bool>> {
    const auto home = std::this_thread::get_id();
    std::vector<bool> at_home;
    auto job = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    co_await spawn_blocking(std::move(job));
    at_home.push_back(std::this_thread::get_id() == home);
    (void)co_await receiver.receive();
    at_home.push_back(std::this_thread::get_id() == home);
    {
      auto guard = co_await mutex.lock();
      at_home.push_back(std::this_thread::get_id() == home);
    }
    co_await sleep(std::chrono::milliseconds(5));
    at_home.push_back(std::this_thread::get_id() == home);
    auto other = []() -> boost::asio::awaitable<int> {
      co_await sleep(std::chrono::milliseconds(5));
      co_return 7;
    };
    (void)co_await spawn(other()).join();
    at_home.push_back(std::this_thread::get_id() == home);
    co_return at_home;
  };
  auto held = block_on(mutex.lock());
  boost::asio::co_spawn(executor(), body(std::move(receiver), mutex),
                        [&result](std::exception_ptr e, std::vector<bool> at_home) {
                          if (e) at_home.clear();
                          result.set_value(std::move(at_home));
                        });
  auto feed = [](Sender<int> sender) -> boost::asio::awaitable<void> {
    co_await sleep(std::chrono::milliseconds(20));
    co_await sender.send(1);
  };
  auto fed = spawn(feed(std::move(sender)));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  { auto released = std::move(held); }
  EXPECT_EQ(result.get_future().get(), std::vector<bool>(5, true));
}

}  // namespace
}  // namespace runtime
