#pragma once

// The per-run token, and the user agent the web view would carry in a run without a display
// (which has no shell); both settable there for black-box tests.

#include <string>

namespace desktop {

enum class RunKind { kWithWindow, kWithoutWindow };

// A fresh UUID v4; for a run without a window VANTELO_DEV_TOKEN when set and not empty.
std::string run_token(RunKind kind);

// The user agent the web view would carry, marked with the token: VANTELO_DEV_WEBVIEW_UA
// (default: the engine's usual one) and the mark of the token.
std::string trusted_user_agent(const std::string& token);

}  // namespace desktop
