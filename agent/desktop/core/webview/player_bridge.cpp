#include "webview/player_bridge.hpp"

#include <algorithm>
#include <functional>

#include "embedded_assets/lookup.hpp"
#include "embedded_assets/table.hpp"
#include "log/log.hpp"

namespace desktop {

std::string shell_script(std::string_view key) {
  auto script = embedded_assets::lookup(embedded_assets::shell_scripts(), key);
  // The lookup falls back to other keys; only the script itself will do.
  if (!script || script->key != key) {
    // "/player-bridge.js": "the player-bridge script is not built in".
    std::string_view name = key.substr(key.starts_with('/') ? 1 : 0);
    if (name.ends_with(".js")) name.remove_suffix(3);
    AGENT_LOG_ERROR("agent_app", "",
                    logging::field("e", "the " + std::string(name) + " script is not built in"));
    return {};
  }
  return std::move(script->bytes);
}

std::string shell_script(std::string_view key, const ScriptValues& values) {
  std::string script = shell_script(key);
  if (script.empty()) return script;
  std::vector<std::pair<std::size_t, std::size_t>> places;  // (offset, index of the value)
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto at = script.find(values[i].first);
    if (at == std::string::npos) {
      AGENT_LOG_ERROR("agent_app", "",
                      logging::field("e", std::string(key) + " lacks " + std::string(values[i].first)));
      return {};
    }
    places.emplace_back(at, i);
  }
  // From the last place back: no value written in is searched, none moves a place still to fill.
  std::ranges::sort(places, std::greater{});
  for (const auto& [at, i] : places) script.replace(at, values[i].first.size(), values[i].second);
  return script;
}

std::string player_bridge_script() { return shell_script("/player-bridge.js"); }

}  // namespace desktop
