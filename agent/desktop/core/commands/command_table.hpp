// The one table of the page commands: the agent's own ("get_app_env", ...) and the shell's
// ("plugin:{plugin}|{command}") alike. A row names the command, who may call it, its arguments
// and its handler; the router (command_router.hpp) applies the row before the handler runs, and
// the pages' typed table (arguments and answer of every call) and the fuzz target are made from it.
//
//   constexpr Argument kStreamArgs[] = {{"streamUrl", ArgKind::kStreamUrl}};
//   {"get_subtitles", Callers::kOwnPages, kStreamArgs, answer_of<std::vector<Subtitle>>, nullptr, get_subtitles}
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "commands/command_call.hpp"
#include "commands/services.hpp"
#include "links/updater_commands.hpp"
#include "notifications/notification_commands.hpp"

namespace desktop {

class PluginDesktop;
class PageTypes;

// The page type of a call's answer; a record it names is declared in `types`.
using AnswerType = std::string (*)(PageTypes& types);

// Who may call a command.
enum class Callers {
  kOwnPages,          // pages of the agent's own servers
  kOwnAndShellPages,  // those and the pages of the shell's own scheme
  kOwnShellAndSites,  // those and the sites the build grants the player bridge's commands
};

// What an argument must be. The required kinds are read by the router in table order, and the
// first that fails rejects the call; a stream URL that is no URL then rejects it. The optional
// kinds are read by the handler, which takes a missing or other value as absent.
enum class ArgKind {
  kText,
  kStreamUrl,  // a text that must parse as a URL
  kNumber,
  kBoolean,
  kBookmarks,
  kPlaybackLog,
  kFinishReason,
  kNotification,
  kNotifications,    // a list of them
  kNotificationIds,  // a list of their ids
  kEndpoints,        // a list of texts or nulls
  kOptionalText,
  kOptionalInteger,
};

struct Argument {
  std::string_view key;
  ArgKind kind;
};

// What the handlers work on. The references outlive every call and every task.
struct CommandContext {
  ::playback::Client& playback;
  BackendInfo& backend;
  CommandWindows& windows;
  PluginDesktop& desktop;
  NotificationCommands notifications;
  // The updater page's commands, once their window can exist; until then they are not found.
  UpdaterCommands* updater = nullptr;
  // Titles the dialogs that name no title.
  std::string product_name;
};

// Answers in place, on the thread that delivered the call.
using InPlaceHandler = void (*)(CommandContext&, CommandCall&);
// Runs as a task of its own on the shared runtime.
using TaskHandler = boost::asio::awaitable<void> (*)(CommandContext&, CommandCall);

struct CommandRow {
  std::string_view name;
  Callers callers;
  std::span<const Argument> args;
  // The page type of the value the call settles with (page_type_of.hpp).
  AnswerType answer;
  InPlaceHandler in_place = nullptr;  // exactly one of the two
  TaskHandler task = nullptr;
};

// Every command, the agent's first.
std::span<const CommandRow> command_table();
// The row of exactly `name`, or null.
const CommandRow* find_command(std::string_view name);

// The rows of each half, beside their handlers.
std::span<const CommandRow> agent_command_rows();
std::span<const CommandRow> plugin_command_rows();

// The rejections a caller gets before any handler: "{name} not allowed on this page" for a shell
// command, "command {name} not allowed on this page" for any other, and "Command {name} not found".
std::string not_allowed_rejection(std::string_view name);
std::string not_found_rejection(std::string_view name);

}  // namespace desktop
