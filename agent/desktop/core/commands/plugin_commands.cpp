#include "commands/plugin_commands.hpp"

#include <fmt/format.h>

#include "commands/command_table.hpp"
#include "json/string_literal.hpp"
#include "json/value.hpp"
#include "webview/navigation_policy.hpp"

namespace desktop {
namespace {

using WindowAction = PluginDesktop::WindowAction;
using MessageKind = PluginDesktop::MessageKind;

const json::Value& args_of(const CommandCall& call) {
  static const json::Value kNone = json::Value::object();
  const json::Value* args = call.args.object();
  return args ? *args : kNone;
}

std::optional<std::string> string_arg(const CommandCall& call, const char* key) {
  const json::Value& args = args_of(call);
  if (!args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

void reject_missing_window(Responder& responder, const std::string& label) {
  responder.reject(json::string_literal(fmt::format("window not found: {}", label)));
}

template <WindowAction action>
void window(CommandContext& c, CommandCall& call) {
  const std::string label = target_label(call);
  if (!c.desktop.act_on_window(label, action)) return reject_missing_window(*call.responder, label);
  call.responder->resolve("null");
}

void set_title(CommandContext& c, CommandCall& call) {
  const std::string label = target_label(call);
  if (!c.desktop.set_window_title(label, string_arg(call, "value").value_or("")))
    return reject_missing_window(*call.responder, label);
  call.responder->resolve("null");
}

void is_visible(CommandContext& c, CommandCall& call) {
  call.responder->resolve(c.desktop.is_window_visible(target_label(call)) ? "true" : "false");
}

template <MessageKind kind>
void message(CommandContext& c, CommandCall& call) {
  constexpr bool question = kind == MessageKind::kQuestion;
  c.desktop.show_dialog(target_label(call), kind, string_arg(call, "title").value_or(c.product_name),
                        string_arg(call, "message").value_or(""), [responder = call.responder](bool yes) {
                          responder->resolve(question ? (yes ? "true" : "false") : "null");
                        });
}

void open_url(CommandContext& c, CommandCall& call) {
  const std::string url = string_arg(call, "url").value_or("");
  if (!belongs_to_browser(url)) {
    call.responder->reject(json::string_literal(fmt::format("Not allowed to open url {}", url)));
    return;
  }
  auto opened = c.desktop.hand_to_default_handler(url);
  opened ? call.responder->resolve("null") : call.responder->reject(json::string_literal(opened.error()));
}

void exit(CommandContext& c, CommandCall& call) {
  const json::Value& args = args_of(call);
  const int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
  call.responder->resolve("null");
  c.desktop.exit_loop(code);
}

void restart(CommandContext& c, CommandCall& call) {
  call.responder->resolve("null");
  c.desktop.exit_loop(kRestartExitCode);
}

void notification(CommandContext& c, CommandCall& call) { c.notifications.invoke(std::move(call)); }

void updater(CommandContext& c, CommandCall& call) {
  if (!c.updater) return call.responder->reject(not_found_rejection(call.name));
  c.updater(std::move(call));
}

constexpr Argument kLabel[] = {{"label", ArgKind::kOptionalText}};
constexpr Argument kTitle[] = {{"label", ArgKind::kOptionalText}, {"value", ArgKind::kOptionalText}};
constexpr Argument kDialog[] = {{"label", ArgKind::kOptionalText},
                                {"title", ArgKind::kOptionalText},
                                {"message", ArgKind::kOptionalText}};
constexpr Argument kUrl[] = {{"url", ArgKind::kOptionalText}};
constexpr Argument kCode[] = {{"code", ArgKind::kOptionalInteger}};
constexpr Argument kOptions[] = {{"options", ArgKind::kOptionalObject}};
constexpr Argument kNotifications[] = {{"notifications", ArgKind::kOptionalList}};
constexpr Argument kEndpoints[] = {{"endpoints", ArgKind::kOptionalList}};

constexpr auto kShell = Callers::kOwnAndShellPages;
// The player bridge's commands, which a build may grant to the service's sites.
constexpr auto kBridge = Callers::kOwnShellAndSites;

constexpr CommandRow kRows[] = {
    {"plugin:window|show", kShell, kLabel, window<WindowAction::kShow>},
    {"plugin:window|hide", kShell, kLabel, window<WindowAction::kHide>},
    {"plugin:window|set_focus", kShell, kLabel, window<WindowAction::kFocus>},
    {"plugin:window|close", kBridge, kLabel, window<WindowAction::kClose>},
    {"plugin:window|destroy", kShell, kLabel, window<WindowAction::kDestroy>},
    {"plugin:window|set_title", kBridge, kTitle, set_title},
    {"plugin:window|is_visible", kShell, kLabel, is_visible},
    {"plugin:dialog|message", kShell, kDialog, message<MessageKind::kMessage>},
    {"plugin:dialog|confirm", kBridge, kDialog, message<MessageKind::kQuestion>},
    {"plugin:dialog|ask", kShell, kDialog, message<MessageKind::kQuestion>},
    {"plugin:opener|open_url", kBridge, kUrl, open_url},
    {"plugin:process|exit", kShell, kCode, exit},
    {"plugin:process|restart", kShell, {}, restart},
    // Notifications are shown at once; the channels and action types of mobile systems are
    // answered as not available.
    {"plugin:notification|notify", kShell, kOptions, notification},
    {"plugin:notification|show", kShell, kOptions, notification},
    {"plugin:notification|batch", kShell, kNotifications, notification},
    {"plugin:notification|cancel", kShell, kNotifications, notification},
    {"plugin:notification|remove_active", kShell, kNotifications, notification},
    {"plugin:notification|get_active", kShell, {}, notification},
    {"plugin:notification|get_pending", kShell, {}, notification},
    {"plugin:notification|is_permission_granted", kShell, {}, notification},
    {"plugin:notification|request_permission", kShell, {}, notification},
    {"plugin:notification|permission_state", kShell, {}, notification},
    {"plugin:notification|check_permissions", kShell, {}, notification},
    {"plugin:notification|create_channel", kShell, {}, notification},
    {"plugin:notification|delete_channel", kShell, {}, notification},
    {"plugin:notification|list_channels", kShell, {}, notification},
    {"plugin:notification|register_action_types", kShell, {}, notification},
    {"plugin:notification|register_listener", kShell, {}, notification},
    {"plugin:updater|check", kShell, kEndpoints, updater},
    {"plugin:updater|download", kShell, {}, updater},
    {"plugin:updater|install", kShell, {}, updater},
};

}  // namespace

std::string target_label(const CommandCall& call) {
  return string_arg(call, "label").value_or(call.caller.window_label);
}

std::span<const CommandRow> plugin_command_rows() { return kRows; }

}  // namespace desktop
