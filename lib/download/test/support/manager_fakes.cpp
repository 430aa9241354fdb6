/*
 * Stands in for the two things a manager drives: workers that take items off its queue and keep
 * them, and a listener that stores events. The factory hands each spawned worker the same
 * FakeWorkers, whose atomics and mutex-guarded list a test can read while workers run. Events go
 * from the listener through a coroutine into the Recorder.
 */
#include "support/manager_fakes.hpp"

#include "runtime/runtime.hpp"

namespace download::test {

namespace {

boost::asio::awaitable<void> claim_when_woken(std::shared_ptr<FakeWorkers> state,
                                              std::shared_ptr<ManagerShared> shared,
                                              WorkSignalReceiver signal) {
  while (co_await signal.changed()) {
    ++state->wakes;
    // Read again before each claim, so clearing it stops a drain between two items.
    while (state->claiming) {
      auto claimed = co_await shared->queue.claim_next();
      // A failed claim and an empty queue both end the drain; the worker then waits for the next
      // signal.
      if (!claimed || !*claimed) break;
      std::lock_guard lock(state->mutex);
      state->held.push_back(std::move(**claimed));
    }
  }
}

boost::asio::awaitable<void> fake_worker(std::shared_ptr<FakeWorkers> state,
                                         std::shared_ptr<ManagerShared> shared, WorkSignalReceiver signal,
                                         runtime::CancellationToken token) {
  auto body = claim_when_woken(state, std::move(shared), std::move(signal));
  (void)co_await runtime::race(token, std::move(body));
  // Reached both on cancellation and when changed() yields false.
  ++state->ended;
}

// Takes the event by value so that the coroutine frame owns it.
boost::asio::awaitable<void> record(Recorder* recorder, DownloadEvent event) {
  recorder->push(event);
  co_return;
}

}  // namespace

std::vector<ItemId> FakeWorkers::held_ids() {
  std::lock_guard lock(mutex);
  std::vector<ItemId> ids;
  for (const auto& c : held) ids.push_back(c.item.id);
  return ids;
}

WorkerFactory FakeWorkers::factory(const std::shared_ptr<FakeWorkers>& self) {
  return [self](std::shared_ptr<ManagerShared> shared, WorkSignalReceiver signal,
                runtime::CancellationToken token) {
    ++self->spawned;
    return runtime::spawn(fake_worker(self, std::move(shared), std::move(signal), std::move(token)));
  };
}

// Captures a raw this: the Recorder must outlive whatever holds the listener.
DownloadListener Recorder::listener() {
  return [this](DownloadEvent event) { return record(this, std::move(event)); };
}

void Recorder::push(const DownloadEvent& event) {
  json::Writer w;
  w.begin_object();
  serialize_download_event(event, w);
  w.end_object();
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event_name(event)), event_item_id(event), std::move(w).str()});
}

std::vector<Recorded> Recorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> Recorder::lines() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(e.name + " " + e.id.to_string());
  return out;
}

void Recorder::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

bool eventually(const std::function<bool()>& done) {
  // 2000 sleeps of 5 ms give at least 10 s before the last check.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace download::test
