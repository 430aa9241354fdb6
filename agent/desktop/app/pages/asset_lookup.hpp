#pragma once

#include "agent_backend/app_state.hpp"

namespace desktop {

// The embedded web pages as the backend's asset lookup: path in, page out.
agent_backend::AssetLookup ui_asset_lookup();

}  // namespace desktop
