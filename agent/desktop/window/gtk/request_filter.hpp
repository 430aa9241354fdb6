// The request filter of the web engine's processes (src/web_process), set up for a web context:
// its file written out for the engine, and each new process handed the agent's own origins and
// the part of the user agent, naming the per-run token, that it adds to their requests.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "gtk/navigation_guard.hpp"

namespace desktop::shell {

// The part of the user agent that only requests to the agent's own servers may carry.
using MarkLookup = std::function<std::string()>;

// Before the context's first web process starts. `folder` gets the filter's file and nothing
// else (the engine loads every module it holds); it is made private when it does not exist.
[[nodiscard]] std::expected<void, std::string> use_request_filter(WebKitWebContext* context,
                                                                  const std::filesystem::path& folder,
                                                                  TrustedLookup trusted, MarkLookup mark);

}  // namespace desktop::shell
