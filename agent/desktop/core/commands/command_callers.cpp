/*
 * Decides by a page's origin and a row's Callers whether a command may run, with the agent's own
 * pages passing first and granted sites last.
 */
#include "commands/command_callers.hpp"

#include "build_settings/build_settings.hpp"

namespace desktop {

// The granted origins are stored as sites beside an empty first list, so is_granted_site can ask
// both objects the same question.
CommandCallers::CommandCallers(const TrustedOrigins& trusted,
                               const std::vector<std::string>& site_command_origins)
    : trusted_(trusted), site_commands_({}, site_command_origins) {}

std::vector<std::string> CommandCallers::build_site_command_origins() {
  return exact_origin_list(build_settings::kSiteCommandOrigins);
}

bool CommandCallers::allows(std::string_view command, std::string_view page_url, bool local) const {
  const CommandRow* row = find_command(command);
  // An unknown name gives a null row and is refused before the row is used.
  return row && allows(*row, page_url, local);
}

bool CommandCallers::allows(const CommandRow& row, std::string_view page_url, bool local) const {
  if (trusted_.is_own(page_url)) return true;
  switch (row.callers) {
    case Callers::kOwnPages: return false;
    case Callers::kOwnAndShellPages: return local;
    case Callers::kOwnShellAndSites: return local || is_granted_site(page_url);
  }
  // Refuses a Callers value that has no case above.
  return false;
}

bool CommandCallers::may_call_some(std::string_view page_url, bool local) const {
  return local || trusted_.is_own(page_url) || is_granted_site(page_url);
}

bool CommandCallers::is_granted_site(std::string_view page_url) const {
  // Both lists must hold the origin, so a granted origin that is not among the trusted sites gets
  // nothing.
  return trusted_.is_site(page_url) && site_commands_.is_site(page_url);
}

bool CommandCallers::may_act_on(std::string_view target, const Caller& caller, bool local) const {
  return local || trusted_.is_own(caller.page_url) || target == caller.window_label;
}

}  // namespace desktop
