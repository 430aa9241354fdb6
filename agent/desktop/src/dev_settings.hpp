#pragma once

// Test settings that stand in for the desktop shell until it exists: the shell makes the per-run
// token and gives the backend its web view's user agent.

#include <string>

namespace agent_desktop {

// VANTELO_DEV_TOKEN when set and not empty, else a fresh UUID v4.
std::string run_token();

// The user agent the web view would carry: VANTELO_DEV_WEBVIEW_UA (default: the engine's usual
// one), a blank, "Tessaro/" and the token.
std::string trusted_user_agent(const std::string& token);

}  // namespace agent_desktop
