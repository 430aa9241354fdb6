// The rules the web engine applies to every top-level document load before it is sent: any web
// page outside the trusted origins is blocked, so a navigation that the window would refuse never
// reaches its host. Frames are not touched (the player shows the service's pages in them).
#pragma once

#include <string>

#include "webview/trusted_origins.hpp"

namespace desktop {

// The engine's content-blocker rule list (JSON) for `trusted`.
std::string top_frame_rules(const TrustedOrigins& trusted);

}  // namespace desktop
