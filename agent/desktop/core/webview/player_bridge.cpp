#include "webview/player_bridge.hpp"

#include "embedded_assets/lookup.hpp"
#include "embedded_assets/table.hpp"
#include "log/log.hpp"

namespace desktop {

std::string player_bridge_script() {
  constexpr std::string_view kKey = "/player-bridge.js";
  auto script = embedded_assets::lookup(embedded_assets::shell_scripts(), kKey);
  // The lookup falls back to other keys; only the script itself will do.
  if (!script || script->key != kKey) {
    AGENT_LOG_ERROR("agent_app", "",
                    logging::field("e", std::string("the player-bridge script is not built in")));
    return {};
  }
  return std::move(script->bytes);
}

}  // namespace desktop
