#include "commands/command_callers.hpp"

#include "build_settings/build_settings.hpp"

namespace desktop {

CommandCallers::CommandCallers(const TrustedOrigins& trusted,
                               const std::vector<std::string>& site_command_origins)
    : trusted_(trusted), site_commands_({}, site_command_origins) {}

std::vector<std::string> CommandCallers::build_site_command_origins() {
  return exact_origin_list(build_settings::kSiteCommandOrigins);
}

bool CommandCallers::allows(std::string_view command, std::string_view page_url, bool local) const {
  const CommandRow* row = find_command(command);
  return row && allows(*row, page_url, local);
}

bool CommandCallers::allows(const CommandRow& row, std::string_view page_url, bool local) const {
  if (trusted_.is_own(page_url)) return true;
  switch (row.callers) {
    case Callers::kOwnPages: return false;
    case Callers::kOwnAndShellPages: return local;
    case Callers::kOwnShellAndSites:
      return local || (trusted_.is_site(page_url) && site_commands_.is_site(page_url));
  }
  return false;
}

}  // namespace desktop
