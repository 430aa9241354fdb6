#include "runtime/runtime.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "loop_thread.hpp"
#include "pools.hpp"
#include "runtime/event_loop.hpp"
#include "task_core.hpp"

namespace runtime {
namespace {

// The cores this process may run on (its affinity, as taskset or a container sets it), not
// every core of the machine: one runtime thread a core, without threads that wait for a core.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

}  // namespace

namespace detail {

Pools& pools() {
  // Never destroyed: task frames parked in the io_context may refer to other
  // statics, so the context is stopped at exit but left in place.
  static Pools* instance = [] {
    auto* p = new Pools;
    const unsigned threads = std::max(2u, usable_cores());
    p->loops.reserve(threads);
    p->io_threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
      p->loops.push_back(std::make_unique<EventLoop>());
      // A loop makes its reactor (its epoll, timer and wake-up descriptors) with its first timer
      // or socket: made now, the descriptors of the process stay as they are once it runs.
      boost::asio::steady_timer first(p->loops.back()->io);
    }
    for (auto& loop : p->loops) {
      p->io_threads.emplace_back([&io = loop->io] {
        ::pthread_setname_np(::pthread_self(), "runtime");
        run_loop(io);
      });
    }
    std::atexit([] { shutdown(); });
    return p;
  }();
  return *instance;
}

namespace {

boost::asio::io_context::executor_type next_loop() {
  auto& p = pools();
  const auto turn = p.next_loop.fetch_add(1, std::memory_order_relaxed);
  return p.loops[turn % p.loops.size()]->io.get_executor();
}

}  // namespace

std::shared_ptr<TaskCore> start_task(boost::asio::awaitable<void> body) {
  auto task = std::make_shared<TaskCore>(boost::asio::make_strand(next_loop()));
  boost::asio::co_spawn(task->strand(), std::move(body),
                        boost::asio::bind_cancellation_slot(task->slot(), [task](std::exception_ptr escaped) {
                          task->finish(std::move(escaped));
                        }));
  return task;
}

void abort_task(TaskCore& task) { task.abort(); }

bool task_finished(const TaskCore& task) { return task.is_finished(); }

boost::asio::awaitable<std::optional<JoinError>> join_task(std::shared_ptr<TaskCore> task) {
  co_await task->wait_finished();
  co_return task->failure();
}

void TaskCore::abort() {
  if (abort_requested_.exchange(true, std::memory_order_acq_rel)) return;
  // The signal belongs to the strand: emitting there serialises it with the body.
  boost::asio::post(strand_, [self = shared_from_this()] {
    if (!self->is_finished()) self->signal_.emit(boost::asio::cancellation_type::terminal);
  });
}

bool TaskCore::is_finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void TaskCore::finish(std::exception_ptr escaped) {
  // The body threw, or an abort kept it from starting.
  if (escaped) failure_ = abort_requested() ? JoinError::Cancelled : JoinError::Panicked;
  escaped_ = std::move(escaped);
  WaitList<> joiners;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    std::swap(joiners, joiners_);
  }
  joiners.wake_all();
}

boost::asio::awaitable<void> TaskCore::wait_finished() {
  auto self = shared_from_this();
  while (!is_finished()) {
    auto serve_now = [](TaskCore& task) { return task.finished_ ? std::optional<bool>(true) : std::nullopt; };
    co_await park_on(self, &TaskCore::mutex_, &TaskCore::joiners_, serve_now);
    co_await throw_if_cancelled();
  }
}

std::exception_ptr wait_blocking(TaskCore& task) {
  if (on_runtime_thread()) std::terminate();  // would starve the runtime
  std::promise<void> done;
  auto future = done.get_future();
  boost::asio::co_spawn(
      next_loop(),
      [](std::shared_ptr<TaskCore> state) -> boost::asio::awaitable<void> {
        co_await state->wait_finished();
      }(task.shared_from_this()),
      [&done](std::exception_ptr) { done.set_value(); });
  future.wait();
  return task.escaped();
}

}  // namespace detail

boost::asio::any_io_executor executor() { return detail::next_loop(); }

unsigned event_loop_threads() { return static_cast<unsigned>(detail::pools().io_threads.size()); }

void shutdown() {
  auto& p = detail::pools();
  std::lock_guard lock(p.shutdown_mutex);
  if (p.stopped) return;
  p.stopped = true;
  for (auto& loop : p.loops) {
    loop->work.reset();
    loop->io.stop();
  }
  for (auto& thread : p.io_threads) {
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    else thread.join();
  }
  p.blocking.stop_and_join();
}

std::string_view to_string(JoinError error) {
  switch (error) {
    case JoinError::Cancelled: return "task was cancelled";
    case JoinError::Panicked: return "task panicked";
  }
  return "task failed";
}

}  // namespace runtime
