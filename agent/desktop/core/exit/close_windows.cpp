/*
 * Takes the windows down in two passes, hiding and then destroying, and closes the playback
 * sessions in a separate blocking step.
 */
#include "exit/close_windows.hpp"

#include "log/log.hpp"
#include "playback/client.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace desktop {
namespace {

constexpr std::string_view kTarget = "agent_app";

}  // namespace

boost::asio::awaitable<void> close_windows_task(ShellWindows& windows, std::chrono::milliseconds grace) {
  for (const auto& label : windows.labels()) {
    if (auto hidden = windows.hide(label); !hidden) {
      AGENT_LOG_ERROR(kTarget, "", logging::field("e", hidden.error()));
    }
  }
  co_await runtime::sleep(grace);
  // The labels are asked for afresh, as windows may have opened or gone during the wait.
  for (const auto& label : windows.labels()) {
    if (auto destroyed = windows.destroy(label); !destroyed) {
      AGENT_LOG_ERROR(kTarget, "", logging::field("e", destroyed.error()));
    }
  }
}

bool close_sessions_at_exit(playback::Client& playback, std::chrono::milliseconds limit) {
  // The time limit is enforced inside close_all_at_exit; block_on is given none.
  const bool finished = runtime::block_on(playback.close_all_at_exit(limit));
  if (!finished) AGENT_LOG_ERROR(kTarget, "closing the sessions at exit took too long");
  return finished;
}

}  // namespace desktop
