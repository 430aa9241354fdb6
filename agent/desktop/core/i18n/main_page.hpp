// The address of the main window's first page, relative to the local server's URL.
#pragma once

#include <string>
#include <string_view>

namespace desktop {

// "index.html?locale=<the shell's text table for ui_locale>": the pages speak the shell's
// language unless the user chose another one.
std::string main_page_path(std::string_view ui_locale);

}  // namespace desktop
