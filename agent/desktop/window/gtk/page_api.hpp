// The page side of the shell: `window.__AGENT_SHELL__` with invoke(), the current window,
// dialogs, notifications and the process, and the command channel under it; the scripts are the
// pages' (ui/player/src/shell), with the values of this window written in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desktop::shell {

// Script world of the command channel. The pages' own scripts cannot reach it, so the address
// it reports for a call is the calling document's real one.
inline constexpr const char* kChannelWorld = "agent-shell";
inline constexpr const char* kChannelName = "agentShell";

// Main-world script of a window labelled `label`: defines the page API. `trusted_origins` (the
// agent's servers and the service's sites) are handed to pages of those origins only.
std::string page_api_script(std::string_view label, const std::vector<std::string>& trusted_origins);
// Channel-world script: carries each call to the shell with the document's address.
std::string channel_script();

// Runs in the main world: tells the page its window's close was asked for.
std::string close_requested_script();

}  // namespace desktop::shell
