#pragma once
// Polls a condition from the test thread; used only to let another task reach a
// known state (parked on a primitive) before the test proceeds.

#include <chrono>
#include <functional>
#include <thread>

namespace runtime_test {

inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Gives a task that has announced itself a moment to park on its await.
inline void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace runtime_test
