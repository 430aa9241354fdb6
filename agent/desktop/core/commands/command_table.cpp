/*
 * Joins the agent's and the shell's rows into one table, finds a row by name and words the
 * refusals as JSON strings.
 */
#include "commands/command_table.hpp"

#include <vector>

#include <fmt/format.h>

#include "json/string_literal.hpp"

namespace desktop {

std::span<const CommandRow> command_table() {
  // Built once, on first use, even if several threads arrive together, and unchanged afterwards,
  // so the row pointers find_command returns stay valid.
  static const std::vector<CommandRow> table = [] {
    std::vector<CommandRow> rows(agent_command_rows().begin(), agent_command_rows().end());
    rows.insert(rows.end(), plugin_command_rows().begin(), plugin_command_rows().end());
    return rows;
  }();
  return table;
}

const CommandRow* find_command(std::string_view name) {
  // Of two rows with one name the earlier wins.
  for (const auto& row : command_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string not_allowed_rejection(std::string_view name) {
  if (name.starts_with("plugin:"))
    return json::string_literal(fmt::format("{} not allowed on this page", name));
  return json::string_literal(fmt::format("command {} not allowed on this page", name));
}

std::string not_found_rejection(std::string_view name) {
  return json::string_literal(fmt::format("Command {} not found", name));
}

}  // namespace desktop
