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
    case ArgKind::kOptionalText: return {"string", true};
    case ArgKind::kOptionalInteger: return {"number", true};
    case ArgKind::kOptionalObject: return {"object", true};
    case ArgKind::kOptionalList: return {"unknown[]", true};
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
      "export type CommandArgs = {\n";
  for (const auto& row : command_table()) {
    text += fmt::format("  {}: {};\n", json::string_literal(row.name), arguments_type(row));
  }
  return text + "};\n";
}

}  // namespace desktop
