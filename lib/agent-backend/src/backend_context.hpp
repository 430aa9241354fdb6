// What the playback sessions read of the backend state.
#pragma once

#include <memory>

#include "agent_backend/app_state.hpp"
#include "playback/backend_context.hpp"

namespace agent_backend {

// The playback sessions' view of `state` (which outlives it): its ports, host URL, logs folder
// and content library, read at each call.
std::shared_ptr<playback::BackendContext> make_backend_context(const AppState& state);

}  // namespace agent_backend
