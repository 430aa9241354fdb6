// The shell's own scripts, built with the pages (ui/player/src/shell, ui/player/src/bridge) and
// built into the program.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

// The built-in script of `key` ("/page-api.js"); empty (and logged) when the program was built
// without its pages.
std::string shell_script(std::string_view key);

// The same with the text of each placeholder's value written in where the script has the
// placeholder (its first place); empty (and logged) when one is not in it.
using ScriptValues = std::vector<std::pair<std::string_view, std::string>>;
std::string shell_script(std::string_view key, const ScriptValues& values);

// The player-bridge script that the main window runs at the start of every document.
std::string player_bridge_script();

}  // namespace desktop
