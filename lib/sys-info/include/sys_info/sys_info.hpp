#pragma once

#include <string_view>

namespace sys_info {

// The OS version text, e.g. "Linux 6.1.0" (or "Windows 10.0.19041.3636" on Windows). Worked out
// on first use from the running system and then served unchanged; the view stays valid for the
// whole run. See system_source.hpp for how the text is formed.
std::string_view os_version();

// The processor architecture text: "x64", "x86", "arm64", "arm", "ia64" or "Unknown".
std::string_view os_architecture();

}  // namespace sys_info
