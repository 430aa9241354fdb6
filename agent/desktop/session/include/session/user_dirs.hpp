// The user's folders as the desktop names them (GLib): where the agent keeps its data and where
// the files pages download go.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::session {

// The application data folder: the user's data folder joined with `application_id`. The user's
// data folder is GLib's ($XDG_DATA_HOME, else ~/.local/share with the home from $HOME or the
// password database); a relative one is never used. An error when no absolute folder is found.
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view application_id);

// The user's Downloads folder as GLib names it (user-dirs.dirs), else ~/Downloads; the home
// folder when that folder does not exist; nullopt when neither does.
std::optional<std::filesystem::path> user_downloads_dir();

}  // namespace desktop::session
