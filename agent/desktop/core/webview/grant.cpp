/*
 * Decides whether a page may call a shell command, named by a key such as "plugin:dialog|ask". The
 * command table is expanded into keys once, and allows() looks the key up there before it
 * considers the page. Local pages and own origins get the whole table, other sites at most the
 * short list in kSiteCommands.
 */
#include "webview/grant.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "build_settings/build_settings.hpp"

namespace desktop {
namespace {

// Names in `commands` need exactly one blank between them, also where a literal continues on the
// next line: a missing blank fuses two names, a doubled one yields a key with an empty command.
struct PluginCommands {
  std::string_view plugin;
  std::string_view commands;  // separated by blanks
};

// The shell's default sets, six further window commands, and the plugins' default sets.
constexpr PluginCommands kGranted[] = {
    {"app", "bundle_type identifier name register_listener remove_listener version app_version"},
    {"deep-link", "get_current"},
    {"dialog", "ask confirm message open save"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active request_permission show"},
    {"opener", "open_url reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", "exit restart"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview", "get_all_webviews webview_position webview_size"},
    {"window",
     "available_monitors close current_monitor cursor_position destroy get_all_windows hide "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
     "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor set_focus set_title show theme title"},
};

// The shell commands of the player bridge, which a build may grant to the service's sites.
constexpr std::string_view kSiteCommands[] = {"plugin:window|set_title", "plugin:window|close",
                                              "plugin:dialog|confirm", "plugin:opener|open_url"};

std::vector<std::string> build_keys() {
  std::vector<std::string> keys;
  for (const auto& [plugin, commands] : kGranted) {
    std::string_view rest = commands;
    while (!rest.empty()) {
      // For "ask confirm message open save" this is 3: the key is "plugin:dialog|ask" and `rest`
      // becomes "confirm message open save".
      const auto blank = rest.find(' ');
      keys.push_back(fmt::format("plugin:{}|{}", plugin, rest.substr(0, blank)));
      // npos + 1 wraps to 0: without this break nothing would be removed and the last key would be
      // added endlessly.
      if (blank == std::string_view::npos) break;
      rest.remove_prefix(blank + 1);
    }
  }
  return keys;
}

}  // namespace

// The first list stays empty because allows() asks site_commands_ for is_site() alone; is_own()
// goes to trusted_.
Grant::Grant(const TrustedOrigins& trusted, const std::vector<std::string>& site_command_origins)
    : trusted_(trusted), site_commands_({}, site_command_origins) {}

std::vector<std::string> Grant::build_site_command_origins() {
  return exact_origin_list(build_settings::kSiteCommandOrigins);
}

const std::vector<std::string>& Grant::command_keys() {
  // Built on the first call, with thread-safe initialization; later calls return the same vector.
  static const std::vector<std::string> keys = build_keys();
  return keys;
}

bool Grant::allows(std::string_view command_key, std::string_view page_url, bool local) const {
  const auto& keys = command_keys();
  // Checked first, so an unlisted key is refused even to a local page, and an entry of
  // kSiteCommands needs its row in kGranted too.
  if (std::ranges::find(keys, command_key) == keys.end()) return false;
  if (local || trusted_.is_own(page_url)) return true;
  // All three must hold: "plugin:window|hide" is in the table but not in kSiteCommands, so a site
  // is refused it.
  return std::ranges::find(kSiteCommands, command_key) != std::end(kSiteCommands) && trusted_.is_site(page_url) &&
         site_commands_.is_site(page_url);
}

}  // namespace desktop
