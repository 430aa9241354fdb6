/*
 * Carries out the shell commands of the pages and lists them as rows of the command table. A
 * handler reads its arguments from the call, acts through the desktop, the notifications or the
 * updater held by the context, and settles the call through its responder with JSON text. Window
 * commands first settle which window is meant, by label or by caller. Most handlers answer before
 * they return; dialogs answer from a callback, and the updater steps are coroutines that answer
 * once their work is done.
 */
#include "commands/plugin_commands.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "commands/checked_args.hpp"
#include "commands/command_table.hpp"
#include "commands/page_type_of.hpp"
#include "json/string_literal.hpp"
#include "webview/navigation_policy.hpp"

namespace desktop {
namespace {

using boost::asio::awaitable;
using WindowAction = PluginDesktop::WindowAction;
using MessageKind = PluginDesktop::MessageKind;

// Gives an optional so that the caller picks the default: the calling window for a label, the
// product name for a dialog's title, an empty text elsewhere.
std::optional<std::string> string_arg(const CommandCall& call, std::string_view key) {
  return optional_arg<std::string>(call, key);
}

// Rejections are JSON text just as answers are, so the message, which may hold a label sent by the
// page, is quoted and escaped as a string literal.
void reject_missing_window(Responder& responder, const std::string& label) {
  responder.reject(json::string_literal(fmt::format("window not found: {}", label)));
}

// The action is a template argument so that each action yields a plain function of the handler's
// signature, which a constant row can name directly.
template <WindowAction action>
void window(CommandContext& c, CommandCall& call) {
  const std::string label = target_label(call);
  if (!c.desktop.act_on_window(label, action)) return reject_missing_window(*call.responder, label);
  call.responder->resolve("null");
}

// A call without a `value` sets an empty title; it is not rejected. Only a label that no open
// window has leads to a rejection.
void set_title(CommandContext& c, CommandCall& call) {
  const std::string label = target_label(call);
  if (!c.desktop.set_window_title(label, string_arg(call, "value").value_or("")))
    return reject_missing_window(*call.responder, label);
  call.responder->resolve("null");
}

// A window that does not exist counts as not visible: the answer is false, where the other window
// commands reject.
void is_visible(CommandContext& c, CommandCall& call) {
  call.responder->resolve(c.desktop.is_window_visible(target_label(call)) ? "true" : "false");
}

// The callback holds its own copy of the responder, because the user may answer after this handler
// has returned and `call` is only a reference. A question passes the choice on, so No gives false;
// a plain message gives null whichever value arrives, matching the answer types in the rows.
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
  // The check comes before the handover, so an address that the policy does not assign to the
  // browser never reaches the default handler. A missing `url` goes through the same check as an
  // empty text.
  if (!belongs_to_browser(url)) {
    call.responder->reject(json::string_literal(fmt::format("Not allowed to open url {}", url)));
    return;
  }
  auto opened = c.desktop.hand_to_default_handler(url);
  opened ? call.responder->resolve("null") : call.responder->reject(json::string_literal(opened.error()));
}

void exit(CommandContext& c, CommandCall& call) {
  const int code = optional_arg<int>(call, "code").value_or(0);
  // Answered before the loop is told to end, while the page can still be there to receive it. The
  // same order holds in restart.
  call.responder->resolve("null");
  c.desktop.exit_loop(code);
}

void restart(CommandContext& c, CommandCall& call) {
  call.responder->resolve("null");
  // A restart is an exit with a reserved code; whoever reads the loop's exit code has to start the
  // agent again.
  c.desktop.exit_loop(kRestartExitCode);
}

// ---- notifications ----

void notify(CommandContext& c, CommandCall& call) {
  // The one-element array lets a single notification go through the same show() as a batch.
  c.notifications.show(std::array{checked<Notification>(call, "options")});
  call.responder->resolve("null");
}

// Every notification is read before any is shown: a bad one shows none.
void batch(CommandContext& c, CommandCall& call) {
  c.notifications.show(checked<std::vector<Notification>>(call, "notifications"));
  call.responder->resolve("null");
}

// Serves both cancel and remove_active. The ids arrive under the key `notifications`, the key that
// batch uses for whole notifications.
void withdraw(CommandContext& c, CommandCall& call) {
  c.notifications.withdraw(checked<std::vector<std::int32_t>>(call, "notifications"));
  call.responder->resolve("null");
}

void get_active(CommandContext& c, CommandCall& call) {
  call.responder->resolve(c.notifications.active_json());
}

// A pointer used as a template argument must point to an object with static storage, not to a
// string literal, which is why the answers below are named arrays.
template <const char* kAnswer>
void answer_with(CommandContext&, CommandCall& call) {
  call.responder->resolve(kAnswer);
}

// Nothing is ever scheduled, so nothing is pending; the desktop asks no permission of its own.
constexpr char kNoneList[] = "[]";
constexpr char kTrue[] = "true";
constexpr char kGranted[] = R"("granted")";

// Rejects at once with the command's own name, so one handler can serve every unsupported row.
void not_available(CommandContext&, CommandCall& call) {
  call.responder->reject(json::string_literal(fmt::format("{} is not available on this desktop", call.name)));
}

// ---- the updater page ----

void answer_update_step(Responder& responder, const std::expected<void, std::string>& done) {
  // Download and install have nothing to report but success or an error text, so both settle here.
  done ? responder.resolve("null") : responder.reject(json::string_literal(done.error()));
}

// The call is taken by value: the coroutine goes on after its caller has moved on, and a reference
// to the call could dangle at the first co_await. The context is a reference and has to outlive
// the coroutine.
awaitable<void> check_update(CommandContext& c, CommandCall call) {
  // Without an updater the command is refused as one that is not found, before its arguments are
  // looked at.
  if (!c.updater) co_return call.responder->reject(not_found_rejection(call.name));
  const auto offered = co_await c.updater->check(checked<Endpoints>(call, "endpoints"));
  // The offer is already JSON text and is passed on as it stands; only the error needs quoting.
  offered ? call.responder->resolve(*offered) : call.responder->reject(json::string_literal(offered.error()));
}

awaitable<void> download_update(CommandContext& c, CommandCall call) {
  if (!c.updater) co_return call.responder->reject(not_found_rejection(call.name));
  answer_update_step(*call.responder, co_await c.updater->download());
}

awaitable<void> install_update(CommandContext& c, CommandCall call) {
  if (!c.updater) co_return call.responder->reject(not_found_rejection(call.name));
  answer_update_step(*call.responder, co_await c.updater->install());
}

// The keys and kinds here must agree with what the handlers read, since the pages' types are made
// from these lists: `label` is read by target_label, `value` by set_title.
constexpr Argument kLabel[] = {{"label", ArgKind::kOptionalText}};
constexpr Argument kTitle[] = {{"label", ArgKind::kOptionalText}, {"value", ArgKind::kOptionalText}};
constexpr Argument kDialog[] = {{"label", ArgKind::kOptionalText},
                                {"title", ArgKind::kOptionalText},
                                {"message", ArgKind::kOptionalText}};
constexpr Argument kUrl[] = {{"url", ArgKind::kOptionalText}};
constexpr Argument kCode[] = {{"code", ArgKind::kOptionalInteger}};
constexpr Argument kOptions[] = {{"options", ArgKind::kNotification}};
constexpr Argument kNotifications[] = {{"notifications", ArgKind::kNotifications}};
constexpr Argument kIds[] = {{"notifications", ArgKind::kNotificationIds}};
constexpr Argument kEndpoints[] = {{"endpoints", ArgKind::kEndpoints}};

constexpr auto kShell = Callers::kOwnAndShellPages;
// The answer's type as TypeScript writes it, a literal in single quotes; kGranted above is the
// JSON value the page receives. The two must name the same word.
constexpr char kGrantedAnswer[] = "'granted'";
// The player bridge's commands, which a build may grant to the service's sites.
constexpr auto kBridge = Callers::kOwnShellAndSites;

// A row holds the command's name, who may call it, its arguments, the answer's type for the pages
// and the handler. A coroutine handler goes in the sixth place with nullptr in the fifth, as in
// the updater rows. The answer's type has to match what the handler resolves with: is_visible
// gives true or false, hence answer_of<bool>.
constexpr CommandRow kRows[] = {
    {"plugin:window|show", kShell, kLabel, answer_text<kNullAnswer>, window<WindowAction::kShow>},
    {"plugin:window|hide", kShell, kLabel, answer_text<kNullAnswer>, window<WindowAction::kHide>},
    {"plugin:window|set_focus", kShell, kLabel, answer_text<kNullAnswer>, window<WindowAction::kFocus>},
    {"plugin:window|close", kBridge, kLabel, answer_text<kNullAnswer>, window<WindowAction::kClose>},
    {"plugin:window|destroy", kShell, kLabel, answer_text<kNullAnswer>, window<WindowAction::kDestroy>},
    {"plugin:window|set_title", kBridge, kTitle, answer_text<kNullAnswer>, set_title},
    {"plugin:window|is_visible", kShell, kLabel, answer_of<bool>, is_visible},
    {"plugin:dialog|message", kShell, kDialog, answer_text<kNullAnswer>, message<MessageKind::kMessage>},
    {"plugin:dialog|confirm", kBridge, kDialog, answer_of<bool>, message<MessageKind::kQuestion>},
    {"plugin:dialog|ask", kShell, kDialog, answer_of<bool>, message<MessageKind::kQuestion>},
    {"plugin:opener|open_url", kBridge, kUrl, answer_text<kNullAnswer>, open_url},
    {"plugin:process|exit", kShell, kCode, answer_text<kNullAnswer>, exit},
    {"plugin:process|restart", kShell, {}, answer_text<kNullAnswer>, restart},
    // Notifications are shown at once; the channels and action types of mobile systems are
    // answered as not available.
    {"plugin:notification|notify", kShell, kOptions, answer_text<kNullAnswer>, notify},
    {"plugin:notification|show", kShell, kOptions, answer_text<kNullAnswer>, notify},
    {"plugin:notification|batch", kShell, kNotifications, answer_text<kNullAnswer>, batch},
    {"plugin:notification|cancel", kShell, kIds, answer_text<kNullAnswer>, withdraw},
    {"plugin:notification|remove_active", kShell, kIds, answer_text<kNullAnswer>, withdraw},
    {"plugin:notification|get_active", kShell, {}, answer_of<std::vector<Notification>>, get_active},
    {"plugin:notification|get_pending",
     kShell,
     {},
     answer_of<std::vector<Notification>>,
     answer_with<kNoneList>},
    {"plugin:notification|is_permission_granted", kShell, {}, answer_of<bool>, answer_with<kTrue>},
    {"plugin:notification|request_permission",
     kShell,
     {},
     answer_text<kGrantedAnswer>,
     answer_with<kGranted>},
    {"plugin:notification|permission_state", kShell, {}, answer_text<kGrantedAnswer>, answer_with<kGranted>},
    {"plugin:notification|check_permissions", kShell, {}, answer_text<kGrantedAnswer>, answer_with<kGranted>},
    {"plugin:notification|create_channel", kShell, {}, answer_text<kNoAnswer>, not_available},
    {"plugin:notification|delete_channel", kShell, {}, answer_text<kNoAnswer>, not_available},
    {"plugin:notification|list_channels", kShell, {}, answer_text<kNoAnswer>, not_available},
    {"plugin:notification|register_action_types", kShell, {}, answer_text<kNoAnswer>, not_available},
    {"plugin:notification|register_listener", kShell, {}, answer_text<kNoAnswer>, not_available},
    {"plugin:updater|check", kShell, kEndpoints, answer_of<std::optional<updater::OfferedUpdate>>, nullptr,
     check_update},
    {"plugin:updater|download", kShell, {}, answer_text<kNullAnswer>, nullptr, download_update},
    {"plugin:updater|install", kShell, {}, answer_text<kNullAnswer>, nullptr, install_update},
};

}  // namespace

// With no label in the call the caller's own window is meant: a page in a window labelled `main`
// that sends a bare hide hides `main`.
std::string target_label(const CommandCall& call) {
  return string_arg(call, "label").value_or(call.caller.window_label);
}

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const CommandRow> plugin_command_rows() { return kRows; }

}  // namespace desktop
