// Page commands with arguments of any shape through the shell's dispatcher, as a page's call
// reaches it: the first byte picks the command, the rest is the arguments' JSON text. The
// playback layer and windows are the command tests' fakes. Every call the dispatcher takes is
// answered exactly once, with JSON text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "fake_playback.hpp"
#include "json/json.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCommands[] = {
    "get_app_env",        "get_localhost_url",       "get_host_url",
    "alert_dialog",       "set_fullscreen",          "get_session_settings",
    "update_current_position", "add_session_log",    "close_sessions",
    "open_video_stream",  "close_video_stream",      "get_session_error",
    "get_subtitles",      "get_bookmarks",           "stash_bookmarks",
    "update_bookmarks",   "update_duration",         "notify_playback_progress",
    "notify_playback_finish", "send_offline_playback_logs", "no_such_command",
};

void require(bool ok) {
  if (!ok) std::abort();
}

struct Shell {
  desktop::testing::FakePlayback playback;
  desktop::testing::FakeBackend backend;
  desktop::testing::FakeWindows windows;
  desktop::CommandDispatcher dispatcher{playback, backend, windows, "Vantelo"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static auto* const shell = new Shell;
  const std::string_view name = kCommands[data[0] % std::size(kCommands)];
  const std::string_view args(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto responder = std::make_shared<desktop::testing::CapturingResponder>();
  auto answer = responder->future();
  desktop::CommandCall call{std::string(name), desktop::CommandArgs::from_json(args),
                            desktop::Caller{data[0] & 0x80 ? "" : "main", "http://localhost:5225/"},
                            responder};
  if (!shell->dispatcher.invoke(std::move(call))) {
    require(name == "no_such_command");
    return 0;
  }
  require(answer.wait_for(10s) == std::future_status::ready);
  require(json::parse(answer.get().json).has_value());
  // The fakes keep what they were handed; the next call starts afresh.
  shell->playback.calls.clear();
  shell->windows.alerts.clear();
  shell->windows.fullscreen_requests.clear();
  return 0;
}
