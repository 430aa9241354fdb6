// The one road of a page's call to its command: the bound on the whole call and whether its page
// may call anything, before the call is read; then the bound on its texts, the row of its name,
// the caller rule, the arguments, then the handler, in place or as a task. Runs without a display.
//
//   CommandRouter router(trusted, {playback, backend, windows, desktop, notifier, "Product"});
//   router.route_channel(texts, "main", responder, /*local=*/false);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/channel_texts.hpp"
#include "commands/command_callers.hpp"
#include "commands/command_table.hpp"
#include "commands/plugin_commands.hpp"

namespace desktop {

// What the handlers need; the references outlive the router and every task it starts.
struct CommandServices {
  ::playback::Client& playback;
  BackendInfo& backend;
  CommandWindows& windows;
  PluginDesktop& desktop;
  Notifier& notifier;
  std::string product_name;
};

class CommandRouter {
 public:
  // `trusted` outlives the router.
  CommandRouter(
      const TrustedOrigins& trusted, CommandServices services,
      const std::vector<std::string>& site_command_origins = CommandCallers::build_site_command_origins());

  // The updater page's commands ("plugin:updater|..."), once their window can exist; until then
  // they are not found.
  void set_updater(UpdaterCommands& updater) { context_.updater = &updater; }

  // Answers every call exactly once: the first of an overlong text, a name the caller may not
  // use (every unknown shell command, any command of a page that is not the agent's own, and a
  // granted site's command on another window than its own), "not found", a bad argument, else
  // the handler's answer.
  void route(CommandCall call, bool local);

  // A call of the command channel from a page of the window `window_label` ("" when none):
  // refused before its name is read when it is longer than kMaxCallBytes, and before its
  // arguments are read when its page may call no command at all; else read and routed.
  void route_channel(const ChannelTexts& texts, std::string window_label,
                     std::shared_ptr<Responder> responder, bool local);

 private:
  CommandCallers callers_;
  const TrustedOrigins& trusted_;
  CommandContext context_;
};

// The answer to a channel call that no router may take: refused, read no further than its name
// (and not even that when it is longer than kMaxCallBytes).
void refuse_channel_call(const ChannelTexts& texts, Responder& responder);

}  // namespace desktop
