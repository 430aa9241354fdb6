// The pages' typed table of the commands, made from the command table: a TypeScript declaration
// the pages' type check reads (shared/commands.js), so that a page calls only commands that
// exist, with the arguments their rows name, and reads their answers as what the rows say.
#pragma once

#include <string>

namespace desktop {

// The text of the declaration file: the records the calls carry (`Bookmark`, `Notification`...,
// made from their JSON declarations),
// `CommandArgs`, a map from every command's name to its arguments (`undefined` for none, an
// optional key for an argument the router does not require), `CommandAnswers`, the same to the
// value each call settles with, and `Invoke`, a call that must name a command, carry its
// argument object whenever that holds a required key, and use the answer as what it is.
std::string page_command_types();

}  // namespace desktop
