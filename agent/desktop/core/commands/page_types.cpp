#include "commands/page_types.hpp"

#include <fmt/format.h>

#include "commands/command_table.hpp"
#include "json/string_literal.hpp"

namespace desktop {
namespace {

struct PageType {
  std::string_view type;
  bool optional;
};

PageType page_type(ArgKind kind) {
  switch (kind) {
    case ArgKind::kText:
    case ArgKind::kStreamUrl: return {"string", false};
    case ArgKind::kNumber: return {"number", false};
    case ArgKind::kBoolean: return {"boolean", false};
    case ArgKind::kBookmarks: return {"Bookmark[]", false};
    case ArgKind::kPlaybackLog: return {"object", false};
    case ArgKind::kFinishReason: return {"FinishReason", false};
    case ArgKind::kNotification: return {"Notification", false};
    case ArgKind::kNotifications: return {"Notification[]", false};
    case ArgKind::kNotificationIds: return {"number[]", false};
    case ArgKind::kEndpoints: return {"(string | null)[]", false};
    case ArgKind::kOptionalText: return {"string", true};
    case ArgKind::kOptionalInteger: return {"number", true};
  }
  return {"unknown", true};
}

std::string arguments_type(const CommandRow& row) {
  if (row.args.empty()) return "undefined";
  std::string members;
  for (const auto& arg : row.args) {
    const auto [type, optional] = page_type(arg.kind);
    members += fmt::format("{}{}{}: {}", members.empty() ? "" : ", ", arg.key, optional ? "?" : "", type);
  }
  return "{ " + members + " }";
}

}  // namespace

std::string page_command_types() {
  std::string text =
      "// Made by the build from the agent's command table (agent/desktop/core/commands): not to be edited.\n"
      "export type Bookmark = { title?: string | null; pos: number };\n"
      "export type FinishReason = 'Ended' | 'UserExited' | 'Error';\n"
      "export type Notification = { id?: number | null; title: string; body?: string | null; icon?: string | "
      "null };\n"
      "export type Subtitle = { url: string; language?: string | null; label?: string | null; mode?: string "
      "| null };\n"
      "export type CommandFailure = { message: string; type: string };\n"
      "export type Update = { version: string; currentVersion: string; body: string; date: string };\n";
  std::string args = "export type CommandArgs = {\n";
  std::string answers = "export type CommandAnswers = {\n";
  for (const auto& row : command_table()) {
    args += fmt::format("  {}: {};\n", json::string_literal(row.name), arguments_type(row));
    answers += fmt::format("  {}: {};\n", json::string_literal(row.name), row.answer);
  }
  return text + args + "};\n" + answers + "};\n" +
         // The argument object may be left out only when nothing in it is required.
         "type CallRest<N extends keyof CommandArgs> = CommandArgs[N] extends undefined\n"
         "  ? [args?: undefined, options?: object]\n"
         "  : {} extends CommandArgs[N]\n"
         "    ? [args?: CommandArgs[N], options?: object]\n"
         "    : [args: CommandArgs[N], options?: object];\n"
         "export type Invoke = <N extends keyof CommandArgs>(name: N, ...rest: CallRest<N>) => "
         "Promise<CommandAnswers[N]>;\n";
}

}  // namespace desktop
