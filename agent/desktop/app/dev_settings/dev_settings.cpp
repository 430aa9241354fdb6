#include "dev_settings/dev_settings.hpp"

#include <cstdlib>

#include "runtime/uuid.hpp"
#include "webview/page_origins.hpp"

namespace desktop {
namespace {

constexpr const char* kDefaultWebViewUa =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

}  // namespace

std::string run_token(RunKind kind) {
  // The window's token is its own: pages of its shell are the only ones that may show it.
  if (kind == RunKind::kWithoutWindow) {
    if (const char* token = std::getenv("VANTELO_DEV_TOKEN"); token && *token) return token;
  }
  return runtime::uuid_v4();
}

std::string trusted_user_agent(const std::string& token) {
  const char* webview = std::getenv("VANTELO_DEV_WEBVIEW_UA");
  return marked_user_agent(webview && *webview ? webview : kDefaultWebViewUa, token);
}

}  // namespace desktop
