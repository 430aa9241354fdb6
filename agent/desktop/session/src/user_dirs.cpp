#include "session/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include <glib.h>

namespace desktop::session {
namespace {

// The account's home as the password database has it, whatever $HOME says.
std::optional<std::filesystem::path> account_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

// The user's home: GLib's ($HOME, else the password database) when absolute, else the database's.
std::optional<std::filesystem::path> home_dir() {
  if (const char* home = g_get_home_dir(); home && g_path_is_absolute(home))
    return std::filesystem::path(home);
  auto home = account_home();
  if (home && home->is_absolute()) return home;
  return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view application_id) {
  std::filesystem::path base;
  if (const char* data = g_get_user_data_dir(); data && g_path_is_absolute(data)) {
    base = data;
  } else if (auto home = home_dir()) {
    base = *home / ".local" / "share";
  } else {
    return std::unexpected(std::string("no data folder: the user has no absolute home folder"));
  }
  return base / std::string(application_id);
}

std::optional<std::filesystem::path> user_downloads_dir() {
  auto home = home_dir();
  std::optional<std::filesystem::path> named;
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && g_path_is_absolute(dir))
    named = dir;
  else if (home) named = *home / "Downloads";
  std::error_code ec;
  if (named && std::filesystem::is_directory(*named, ec)) return named;
  // A desktop without the folder saves into the home folder, as the desktop's own programs do.
  if (home && std::filesystem::is_directory(*home, ec)) return home;
  return std::nullopt;
}

}  // namespace desktop::session
