// The shell commands ("plugin:{plugin}|{command}") that pages may call, and from where.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "webview/trusted_origins.hpp"

namespace desktop {

class Grant {
 public:
  // Pages of the agent's own servers (scheme, host and exact port of `trusted`'s own origins)
  // get the granted commands. Pages of the service's sites get the player bridge's four
  // (set_title, close, confirm, open_url) when their origin is one of `site_command_origins`
  // (exact origins; the build's AGENT_SITE_COMMAND_ORIGINS, empty by default), else none, as
  // every other page. `trusted` outlives the grant.
  explicit Grant(const TrustedOrigins& trusted,
                 const std::vector<std::string>& site_command_origins = build_site_command_origins());

  // Every granted entry names all windows, so the label only has to exist. `local` is set for
  // pages the shell serves through its own application scheme.
  bool allows(std::string_view command_key, std::string_view page_url, bool local) const;

  // The granted command keys, in table order.
  static const std::vector<std::string>& command_keys();

  // The origins of AGENT_SITE_COMMAND_ORIGINS.
  static std::vector<std::string> build_site_command_origins();

 private:
  const TrustedOrigins& trusted_;
  TrustedOrigins site_commands_;  // as sites: the ones granted the player bridge's commands
};

}  // namespace desktop
