// The shell commands of the pages ("plugin:{plugin}|{command}"): who may call them, and the one
// table that routes each to its handler. The window operations come through PluginDesktop, so
// the routing runs without a display.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_call.hpp"
#include "notifications/notification_commands.hpp"
#include "webview/grant.hpp"

namespace desktop {

// The exit code that asks for a restart.
inline constexpr int kRestartExitCode = 2147483647;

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
  virtual std::expected<void, std::string> hand_to_default_handler(const std::string& url) = 0;
  // Ends the loop with `code` (kRestartExitCode: a restart).
  virtual void exit_loop(int code) = 0;
};

class PluginCommands {
 public:
  // The references outlive the commands. `product_name` titles dialogs that name no title.
  PluginCommands(const Grant& grant, PluginDesktop& desktop, Notifier& notifier, std::string product_name);

  // The updater page's commands ("plugin:updater|..."), once their window can exist; until then
  // they are not found.
  void set_updater(std::function<void(CommandCall)> updater) { updater_ = std::move(updater); }

  // Answers a call whose name starts with "plugin:": refused unless the grant allows it on the
  // calling page (`local`: a page of the shell's own scheme), else carried out by its handler,
  // or "Command {name} not found".
  void invoke(CommandCall call, bool local);

 private:
  friend struct PluginRoutes;

  void window(CommandCall& call, PluginDesktop::WindowAction action);
  void show(CommandCall& call) { window(call, PluginDesktop::WindowAction::kShow); }
  void hide(CommandCall& call) { window(call, PluginDesktop::WindowAction::kHide); }
  void focus(CommandCall& call) { window(call, PluginDesktop::WindowAction::kFocus); }
  void close(CommandCall& call) { window(call, PluginDesktop::WindowAction::kClose); }
  void destroy(CommandCall& call) { window(call, PluginDesktop::WindowAction::kDestroy); }
  void set_title(CommandCall& call);
  void is_visible(CommandCall& call);
  void message(CommandCall& call, PluginDesktop::MessageKind kind);
  void message(CommandCall& call) { message(call, PluginDesktop::MessageKind::kMessage); }
  void question(CommandCall& call) { message(call, PluginDesktop::MessageKind::kQuestion); }
  void open_url(CommandCall& call);
  void exit(CommandCall& call);
  void restart(CommandCall& call);
  void notification(CommandCall& call) { notifications_.invoke(std::move(call)); }
  void updater(CommandCall& call);

  const Grant& grant_;
  PluginDesktop& desktop_;
  NotificationCommands notifications_;
  std::string product_name_;
  std::function<void(CommandCall)> updater_;
};

// The rejection of a shell command the calling page may not use.
std::string plugin_not_allowed(std::string_view name);

}  // namespace desktop
