// The web engine's content filter that keeps the windows' top-level documents on the trusted
// origins (webview/top_frame_rules): compiled once per run, before the first page loads.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace desktop::shell {

// The filter belongs to the callee (webkit_user_content_filter_unref).
using FilterReady = std::function<void(std::expected<WebKitUserContentFilter*, std::string>)>;

// Compiles `rules` into `folder` (made private first) and hands the filter to `ready` on the
// main loop.
void compile_top_frame_filter(const std::filesystem::path& folder, const std::string& rules,
                              FilterReady ready);

}  // namespace desktop::shell
