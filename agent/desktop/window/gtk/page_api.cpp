/*
 * Builds the scripts for a window's page API, its command channel and its close notice by writing
 * values into named placeholders of the shell scripts. The functions keep no state.
 */
#include "gtk/page_api.hpp"

#include "commands/text_bound.hpp"
#include "json/json.hpp"
#include "json/string_literal.hpp"
#include "webview/player_bridge.hpp"

namespace desktop::shell {

std::string page_api_script(std::string_view label, const std::vector<std::string>& trusted_origins) {
  return shell_script("/page-api.js", {{"__AGENT_SHELL_LABEL__", json::string_literal(label)},
                                       {"__AGENT_TRUSTED_ORIGINS__", json::to_string(trusted_origins)}}) +
         shell_script("/media-sources.js");
}

std::string channel_script() {
  // The call limit goes in as a bare number, while the channel name becomes a quoted literal.
  return shell_script("/channel.js", {{"__AGENT_CHANNEL__", json::string_literal(kChannelName)},
                                      {"__AGENT_MAX_CALL__", std::to_string(kMaxCallBytes)},
                                      {"__AGENT_OVERLONG__", overlong_call_rejection()}});
}

std::string close_requested_script() { return shell_script("/close-requested.js"); }

}  // namespace desktop::shell
