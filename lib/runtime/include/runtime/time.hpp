#pragma once
// Timers: `sleep`, and `timeout`, which cancels the inner operation when time runs out.

#include <chrono>
#include <expected>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/format.hpp"
#include "runtime/detail/race.hpp"

namespace runtime {

// The deadline of a `timeout` passed before the operation finished.
struct Elapsed {
  friend bool operator==(Elapsed, Elapsed) = default;
};

std::string_view to_string(Elapsed);

// Suspends the calling task for `duration` (interrupted by cancellation).
boost::asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration);

// Runs `operation`; if it has not finished after `duration`, cancels it (it stops
// at its next suspension point) and returns Elapsed. An operation that finished
// anyway while being cancelled keeps its result; its exceptions are rethrown.
template <class T>
boost::asio::awaitable<std::expected<T, Elapsed>> timeout(std::chrono::steady_clock::duration duration,
                                                          boost::asio::awaitable<T> operation) {
  return detail::first_of<T, Elapsed>(sleep(duration), std::move(operation));
}

}  // namespace runtime
