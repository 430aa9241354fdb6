#pragma once

// What a ServerHandle shares with its serving pass: the stop flags, the acceptor to wake and
// the open connections to close.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "http_server/server.hpp"

namespace http_server {

// One open connection as the handle sees it.
class ConnectionControl : public std::enable_shared_from_this<ConnectionControl> {
 public:
  virtual ~ConnectionControl() = default;
  // Closes the connection's socket, from any thread (runs on its loop); whatever it waits
  // for fails.
  virtual void cancel() = 0;
  // True while it waits for the next request (nothing of an answer is in progress).
  std::atomic<bool> idle{false};
};

struct HandleState {
  std::atomic<bool> stopping{false};
  std::atomic<bool> hard{false};
  std::chrono::milliseconds grace{1000};

  std::mutex mutex;
  std::function<void()> wake_acceptor;  // under mutex; set while a pass accepts
  std::unordered_map<std::uint64_t, std::weak_ptr<ConnectionControl>> connections;  // under mutex
  std::uint64_t next_id = 1;

  std::uint64_t add(const std::shared_ptr<ConnectionControl>& c) {
    std::lock_guard lock(mutex);
    connections.emplace(next_id, c);
    return next_id++;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex);
    connections.erase(id);
  }
  std::size_t open_connections() {
    std::lock_guard lock(mutex);
    return connections.size();
  }
  // Cancels the idle connections, or all of them.
  void cancel_connections(bool all) {
    std::lock_guard lock(mutex);
    for (auto& [id, weak] : connections) {
      if (auto c = weak.lock(); c && (all || c->idle.load())) c->cancel();
    }
  }
};

}  // namespace http_server
