// Running work on the GTK main thread from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace desktop::shell {

bool on_main_thread();
// Queues `task` for the main loop, also when called on the main thread.
void post_to_main(std::function<void()> task);

// Runs `task` on the main thread and waits for its result; at once when already there.
// nullopt when the main loop did not run it within `limit` (it has ended).
template <class T>
std::optional<T> run_on_main(std::function<T()> task,
                             std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  if (on_main_thread()) return task();
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  post_to_main([task = std::move(task), done] { done->set_value(task()); });
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace desktop::shell
