// The window's code, with GTK and the web engine it links, is a module embedded in the program.
// The program loads it only when it opens a window, so the backend alone maps none of those
// libraries, and the installed agent stays one program file.
#pragma once

#include <expected>
#include <string>

#include "shell/run_desktop.hpp"

namespace desktop {

// Loads the embedded window module and returns its entry point; the module stays loaded until
// the process ends.
[[nodiscard]] std::expected<desktop::RunDesktop*, std::string> load_window_module();
// The same over another memfd_create, for tests of the kernel's refusals.
using AnonymousFileCall = int (*)(const char* name, unsigned int flags);
[[nodiscard]] std::expected<desktop::RunDesktop*, std::string> load_window_module(AnonymousFileCall create);

// The same, or the end of the process with the reason when the module cannot be loaded.
desktop::RunDesktop& window_module_or_exit();

}  // namespace desktop
