// The shell commands of the pages ("plugin:{plugin}|{command}"): their rows of the command table
// are beside their handlers. The window operations come through PluginDesktop, so the commands
// run without a display.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_call.hpp"

namespace desktop {

// The exit code that asks for a restart.
inline constexpr int kRestartExitCode = 2147483647;

// The window a shell command acts on: the one its `label` names, else the caller's own (a label
// that is no text is not a label).
std::string target_label(const CommandCall& call);

// The desktop under the shell commands. Called on the shell's main thread, where the calls
// arrive; every operation on a window is false when no open window has the label.
class PluginDesktop {
 public:
  virtual ~PluginDesktop() = default;

  enum class WindowAction { kShow, kHide, kFocus, kClose, kDestroy };
  virtual bool act_on_window(const std::string& label, WindowAction action) = 0;
  virtual bool set_window_title(const std::string& label, std::string_view title) = 0;
  virtual bool is_window_visible(const std::string& label) = 0;

  enum class MessageKind { kMessage, kQuestion };
  // A dialog over the window (free-standing when it is gone): OK for a message, Yes and No for a
  // question; `answered` gets true for OK or Yes.
  virtual void show_dialog(const std::string& label, MessageKind kind, const std::string& title,
                           const std::string& message, std::function<void(bool yes)> answered) = 0;
  // A web page, mailto: or tel: address for the user's default handler.
  [[nodiscard]] virtual std::expected<void, std::string> hand_to_default_handler(const std::string& url) = 0;
  // Ends the loop with `code` (kRestartExitCode: a restart).
  virtual void exit_loop(int code) = 0;
};

}  // namespace desktop
