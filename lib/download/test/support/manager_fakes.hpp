// Stand-in workers and an event recorder for tests of the manager's command loop.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/manager.hpp"
#include "manager_shared.hpp"

namespace download::test {

// Workers that claim every Pending item when woken and hold it (InProgress) without downloading.
struct FakeWorkers {
  std::atomic<int> spawned{0};
  std::atomic<int> wakes{0};
  std::atomic<int> ended{0};
  std::atomic<bool> claiming{true};  // false: wake up but leave items Pending
  std::mutex mutex;
  std::vector<ClaimedItem> held;  // under mutex

  std::vector<ItemId> held_ids();
  WorkerFactory factory(const std::shared_ptr<FakeWorkers>& self);
};

struct Recorded {
  std::string name;
  ItemId id;
  std::string json;  // the event's entries as a JSON object
};

// A listener that records every event it gets.
class Recorder {
 public:
  DownloadListener listener();
  std::vector<Recorded> events() const;
  std::vector<std::string> lines() const;  // "Added 1", "Pending 1", ...
  void clear();

  void push(const DownloadEvent& event);

 private:
  mutable std::mutex mutex_;
  std::vector<Recorded> events_;
};

// Polls `done` until it holds or a generous limit passes.
bool eventually(const std::function<bool()>& done);

}  // namespace download::test
