#pragma once

// The application's built-in configuration. There is no settings file: every value here is a
// constant of the build.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "build_settings/build_settings.hpp"

namespace app_config {

// Identity. The product name is also the executable's and the package's name and the title of
// the main and updater windows.
inline constexpr std::string_view kProductName = "Vantelo";
inline constexpr std::string_view kVersion = "1.0.35";
// Every stored file of the agent lives in a folder of this name under the user's data folder.
inline constexpr std::string_view kIdentifier = "com.halvik.tessaro.agent";
inline constexpr std::string_view kPackageName = "agent-app";

// The content security policy sent with the pages of the shell's own windows, with the build's
// hashes of each page's inline scripts and a fresh nonce for its inline styles.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kContentSecurityPolicy{{
    {"default-src", "'self'"},
    {"media-src", "'self' secure-vod://*"},
}};
// The pages sent under the policy: the updater window's. The main window's pages go without it:
// they show artwork from the service's hosts and play streams of the HTTPS server.
inline constexpr std::array<std::string_view, 1> kPagesUnderPolicy{"/updater/index.html"};
// The attribute value that a page's inline styles carry, replaced by each answer's nonce.
inline constexpr std::string_view kNoncePlaceholder = "__AGENT_NONCE__";

// The icon of windows that name none of their own: 16 x 16 pixels, RGBA, 4 bytes a pixel, a
// right-pointing play triangle on a transparent ground.
inline constexpr int kWindowIconSize = 16;
inline constexpr std::array<unsigned char, kWindowIconSize * kWindowIconSize * 4> kDefaultWindowIcon = [] {
  std::array<unsigned char, kWindowIconSize * kWindowIconSize * 4> rgba{};
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 3; x < 13; ++x) {
      // Half a pixel from the middle line, the triangle narrows from 12 pixels at x = 3 to its tip.
      const int from_middle = 2 * y + 1 - kWindowIconSize;
      if (10 * (from_middle < 0 ? -from_middle : from_middle) > 12 * (13 - x)) continue;
      const auto at = static_cast<std::size_t>((y * kWindowIconSize + x) * 4);
      rgba[at] = 0x00;
      rgba[at + 1] = 0x77;
      rgba[at + 2] = 0xff;
      rgba[at + 3] = 0xff;
    }
  }
  return rgba;
}();

// The URL schemes under which the system hands deep links to the agent.
inline constexpr std::array<std::string_view, 2> kDeepLinkSchemes{"x-vantelo-agent", "x-vantelo-agent-alt"};

// Development only: the front-end development server and the built front-end folder.
inline constexpr std::string_view kDevUrl = "http://localhost:5173/";
inline constexpr std::string_view kFrontendDist = "../dist";

// The shell's default update endpoint; the updater fills in {{target}}.
inline std::string updater_endpoint() {
  return "https://" + std::string(build_settings::kServiceAppHost) + "/releases/{{target}}/update.json";
}
inline constexpr std::string_view kUpdaterPublicKey = build_settings::kUpdaterPublicKey;

}  // namespace app_config
