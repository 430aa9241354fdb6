// Who may call a command of the table, by its row's Callers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "webview/trusted_origins.hpp"

namespace desktop {

class CommandCallers {
 public:
  // Pages of the agent's own servers (scheme, host and exact port of `trusted`'s own origins)
  // may call every command. Pages of the shell's own scheme may call the shell's commands. Pages
  // of the service's sites get the player bridge's four (set_title, close, confirm, open_url)
  // when their origin is one of `site_command_origins` (exact origins; the build's
  // AGENT_SITE_COMMAND_ORIGINS, empty by default), else none, as every other page. `trusted`
  // outlives this.
  explicit CommandCallers(
      const TrustedOrigins& trusted,
      const std::vector<std::string>& site_command_origins = build_site_command_origins());

  // `local` is set for pages the shell serves through its own application scheme. A name that
  // is no command of the table is allowed to nobody.
  bool allows(std::string_view command, std::string_view page_url, bool local) const;
  bool allows(const CommandRow& row, std::string_view page_url, bool local) const;

  // Whether a page may call any command at all: the agent's own, the shell's own scheme's and
  // the granted sites'.
  bool may_call_some(std::string_view page_url, bool local) const;

  // Whether `caller` may act on the window labelled `target`: the agent's own pages and the
  // shell's own on any, a site granted the player bridge's commands on its own window alone.
  bool may_act_on(std::string_view target, const Caller& caller, bool local) const;

  // The origins of AGENT_SITE_COMMAND_ORIGINS.
  static std::vector<std::string> build_site_command_origins();

 private:
  bool is_granted_site(std::string_view page_url) const;

  const TrustedOrigins& trusted_;
  TrustedOrigins site_commands_;  // as sites: the ones granted the player bridge's commands
};

}  // namespace desktop
