/*
 * Writes the text of a TypeScript declaration out of the command table. One pass over the rows
 * fills two maps side by side, from command name to argument object and from command name to
 * answer type. Both draw their type names from a single PageTypes, which gathers the records those
 * names refer to, and the records' declarations are put in front of the maps at the end.
 */
#include "commands/page_types.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "commands/command_table.hpp"
#include "commands/page_type_of.hpp"
#include "content/event.hpp"
#include "content/item.hpp"
#include "download/event.hpp"
#include "download/item.hpp"
#include "json/string_literal.hpp"
#include "links/updater_commands.hpp"
#include "service_records/playback_log.hpp"

namespace desktop {
namespace {

struct PageType {
  std::string type;
  // True puts a "?" after the key, so a page may leave the argument out.
  bool optional;
};

// What the router reads for each kind (checked_args.cpp), as the page writes it.
PageType page_type(ArgKind kind, PageTypes& types) {
  switch (kind) {
    case ArgKind::kText:
    case ArgKind::kStreamUrl: return {types.of<std::string>(), false};
    case ArgKind::kNumber: return {types.of<double>(), false};
    case ArgKind::kBoolean: return {types.of<bool>(), false};
    case ArgKind::kBookmarks: return {types.of<std::vector<service_records::Bookmark>>(), false};
    case ArgKind::kPlaybackLog: return {types.of<service_records::PlaybackLog::Entry>(), false};
    case ArgKind::kFinishReason: return {types.of<service_records::PlaybackFinishReason>(), false};
    case ArgKind::kNotification: return {types.of<Notification>(), false};
    case ArgKind::kNotifications: return {types.of<std::vector<Notification>>(), false};
    case ArgKind::kNotificationIds: return {types.of<std::vector<std::int32_t>>(), false};
    case ArgKind::kEndpoints: return {types.of<Endpoints>(), false};
    case ArgKind::kOptionalText: return {types.of<std::string>(), true};
    case ArgKind::kOptionalInteger: return {types.of<int>(), true};
  }
  // Reached only by a kind without a case above; an optional `unknown` lets the pages' type check
  // accept any value for it, or none.
  return {"unknown", true};
}

std::string arguments_type(const CommandRow& row, PageTypes& types) {
  // CallRest tests for exactly `undefined` to rule out an argument object, so an empty `{ }` would
  // not do here.
  if (row.args.empty()) return "undefined";
  std::string members;
  for (const auto& arg : row.args) {
    const auto [type, optional] = page_type(arg.kind, types);
    // The separator depends on what is already written: the keys `label` and `value`, both
    // optional texts, become one `label?: ..., value?: ...` list with no comma before the first.
    members += fmt::format("{}{}{}: {}", members.empty() ? "" : ", ", arg.key, optional ? "?" : "", type);
  }
  return "{ " + members + " }";
}

}  // namespace

std::string page_command_types() {
  PageTypes types;
  // The records the pages read from the local server's routes, the events of its event channel
  // and the updater page's download events.
  types.of<download::PageItem>();
  types.of<content::ContentOutput>();
  types.of<download::DownloadEvent>();
  types.of<content::ContentEvent>();
  types.of<UpdateEvent>();
  std::string args = "export type CommandArgs = {\n";
  std::string answers = "export type CommandAnswers = {\n";
  for (const auto& row : command_table()) {
    // Names are quoted because one like plugin:window|show is not a valid bare key in TypeScript.
    args += fmt::format("  {}: {};\n", json::string_literal(row.name), arguments_type(row, types));
    answers += fmt::format("  {}: {};\n", json::string_literal(row.name), row.answer(types));
  }
  // declarations() is called only after the loop, since any row may have brought in a further
  // record.
  return "// Made by the build from the agent's command table (agent/desktop/core/commands) and the local "
         "server's records: not to be edited.\n" +
         types.declarations() + args + "};\n" + answers + "};\n" +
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
