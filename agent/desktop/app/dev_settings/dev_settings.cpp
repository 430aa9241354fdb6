#include "dev_settings/dev_settings.hpp"

#include <cstdlib>

#include "runtime/uuid.hpp"

namespace desktop {
namespace {

constexpr const char* kDefaultWebViewUa =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

}  // namespace

std::string run_token() {
  if (const char* token = std::getenv("VANTELO_DEV_TOKEN"); token && *token) return token;
  return runtime::uuid_v4();
}

std::string trusted_user_agent(const std::string& token) {
  const char* webview = std::getenv("VANTELO_DEV_WEBVIEW_UA");
  return std::string(webview && *webview ? webview : kDefaultWebViewUa) + " Tessaro/" + token;
}

}  // namespace desktop
