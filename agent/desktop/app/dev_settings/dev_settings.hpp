#pragma once

// Settings of a run without a display, which has no shell: the per-run token the shell would
// make and the user agent its web view would carry, both settable for black-box tests.

#include <string>

namespace desktop {

// VANTELO_DEV_TOKEN when set and not empty, else a fresh UUID v4.
std::string run_token();

// The user agent the web view would carry: VANTELO_DEV_WEBVIEW_UA (default: the engine's usual
// one), a blank, "Tessaro/" and the token.
std::string trusted_user_agent(const std::string& token);

}  // namespace desktop
