// The pages' typed table of the commands, made from the command table: a TypeScript declaration
// the pages' type check reads (shared/commands.js), so that a page calls only commands that
// exist, with the arguments their rows name.
#pragma once

#include <string>

namespace desktop {

// The text of the declaration file: `Bookmark`, `FinishReason` and `CommandArgs`, a map from
// every command's name to its arguments (`undefined` for none, an optional key for an argument
// the router does not require).
std::string page_command_types();

}  // namespace desktop
