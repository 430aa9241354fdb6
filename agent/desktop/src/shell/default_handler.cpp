/*
 * Launches a URI through GIO and turns a failure into its message text.
 */
#include "shell/default_handler.hpp"

#include <gio/gio.h>

namespace desktop::shell {

std::expected<void, std::string> open_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "cannot open";
    // Clearing frees the GError's message, so the text is copied first.
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace desktop::shell
