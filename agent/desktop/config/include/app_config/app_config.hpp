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

// The content security policy sent with the pages of the shell's own scheme.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kContentSecurityPolicy{{
    {"default-src", "'self'"},
    {"media-src", "'self' secure-vod://*"},
}};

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
