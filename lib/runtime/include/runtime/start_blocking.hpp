#pragma once
// Blocking work started ahead of the moment its result is needed (a read-ahead).

#include <functional>
#include <type_traits>
#include <utility>

#include "runtime/blocking.hpp"
#include "runtime/oneshot.hpp"

namespace runtime {

// Starts `f` on the blocking pool at once. The receiver gets the result, or nullopt when `f`
// threw; receiving a result that is already there does not wait. Dropping the receiver drops
// the result; `f` runs to its end all the same, so it must own what it touches.
template <class F>
OneshotReceiver<std::invoke_result_t<std::decay_t<F>&>> start_blocking(F&& f) {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  auto channel = oneshot<R>();
  detail::post_blocking([f = std::forward<F>(f), sender = std::move(channel.first)]() mutable {
    try {
      sender.send(std::invoke(f));
    } catch (...) {
      // The sender is dropped unsent: the receiver sees nullopt.
    }
  });
  return std::move(channel.second);
}

}  // namespace runtime
