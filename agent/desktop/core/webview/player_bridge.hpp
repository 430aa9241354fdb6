// The player-bridge script that the main window runs at the start of every document.
#pragma once

#include <string>

namespace desktop {

// The built-in script; empty (and logged) when the program was built without its pages.
std::string player_bridge_script();

}  // namespace desktop
