/*
 * Hands addresses and files to the desktop's applications through the function table that gio()
 * returns. An address picks its application by scheme and a file by content type, and both paths
 * end in launch(). A file's type goes through runs_as_program() before an application is looked
 * up, so a refused type never gets as far as launch(). Failures come back as text rather than as
 * GIO's own error objects.
 */
#include "session/default_handler.hpp"

#include <memory>

#include <glib.h>

#include "gio_functions.hpp"
#include "session/user_umask.hpp"

namespace desktop::session {
namespace {

// Each with its subtypes (scripts are subtypes of application/x-executable) and aliases. Also the
// text types whose handlers act rather than show (scripts, shortcuts, registry changes), which
// would otherwise open as the plain text they descend from. Packages stay: their installers ask.
constexpr const char* kProgramTypes[] = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-pie-executable",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-ms-ne-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-iso9660-appimage",
    "application/vnd.appimage",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "text/vbscript",
    "application/x-mswinurl",
    "text/x-ms-regedit",
    "text/tcl",
};

// Takes over `error` and frees it, so the caller must not touch its pointer afterwards. The
// message is copied before that, and a null `error` gives `otherwise`.
std::string error_text(GError* error, const char* otherwise) {
  std::string text = error && error->message ? error->message : otherwise;
  g_clear_error(&error);
  return text;
}

// Owns a reference to a GObject; only a loaded GIO makes them.
template <class T>
struct GObjectUnref {
  // gio() is dereferenced without a check: unique_ptr skips the deleter for a null pointer, and a
  // non-null one means the load succeeded.
  void operator()(T* object) const { gio()->g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Starts `app` on `uri`; a program it starts gets the user's umask, not the agent's.
std::expected<void, std::string> launch(const GioFunctions& gio, GAppInfo* app, const char* uri) {
  // A single node on the stack, with no neighbours, so there is no list to free after the call.
  GList uris{const_cast<char*>(uri), nullptr, nullptr};
  GError* error = nullptr;
  const bool desktop_entry = gio.g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(app),
                                                            gio.g_desktop_app_info_get_type());
  // The type check has to come before the cast to GDesktopAppInfo. That call takes a setup
  // function which runs in the child, so the umask changes there and the agent keeps its own.
  const bool started = desktop_entry
                           ? gio.g_desktop_app_info_launch_uris_as_manager(
                                 reinterpret_cast<GDesktopAppInfo*>(app), &uris, nullptr, G_SPAWN_SEARCH_PATH,
                                 [](gpointer) { restore_user_umask(); }, nullptr, nullptr, nullptr, &error)
                           : gio.g_app_info_launch_uris(app, &uris, nullptr, &error);
  if (!started) return std::unexpected(error_text(error, "cannot open"));
  return {};
}

}  // namespace

std::expected<void, std::string> open_with_default_handler(const std::string& uri) {
  const auto& loaded = gio();
  if (!loaded) return std::unexpected(loaded.error());
  // Text without a scheme, such as "notes.txt", gives null here, skips the lookup and ends in the
  // "no application opens" error.
  const char* scheme = g_uri_peek_scheme(uri.c_str());
  GObjectPtr<GAppInfo> app(scheme ? loaded->g_app_info_get_default_for_uri_scheme(scheme) : nullptr);
  if (!app) return std::unexpected("no application opens " + uri);
  return launch(*loaded, app.get(), uri.c_str());
}

bool runs_as_program(std::string_view content_type) {
  const auto& loaded = gio();
  if (!loaded) return true;
  const std::string type(content_type);
  for (const char* program : kProgramTypes) {
    // The match follows parent types: application/x-shellscript is caught by the first entry,
    // while text/plain descends from none of them and falls through to false.
    if (loaded->g_content_type_is_a(type.c_str(), program)) return true;
  }
  return false;
}

std::expected<void, std::string> open_file_with_default_handler(const std::filesystem::path& path) {
  const auto& loaded = gio();
  if (!loaded) return std::unexpected(loaded.error());
  // Making the GFile does not touch the disk, so a missing file is first noticed by the query
  // below.
  GObjectPtr<GFile> file(loaded->g_file_new_for_path(path.c_str()));
  GError* error = nullptr;
  // The type the desktop's launcher would judge the file by.
  GObjectPtr<GFileInfo> info(loaded->g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                       G_FILE_QUERY_INFO_NONE, nullptr, &error));
  if (!info) return std::unexpected(error_text(error, "cannot read the file"));
  // The text belongs to `info`, which must stay alive for as long as `type` is used.
  const char* type = loaded->g_file_info_get_content_type(info.get());
  if (!type) return std::unexpected(std::string("the file's type is unknown"));
  if (runs_as_program(type)) return std::unexpected("a program is not opened (" + std::string(type) + ")");
  GObjectPtr<GAppInfo> app(loaded->g_app_info_get_default_for_type(type, FALSE));
  if (!app) return std::unexpected("no application opens " + std::string(type));
  // This string is the caller's to free, and launch() only borrows it, so it is released after
  // launch() returns.
  gchar* uri = loaded->g_file_get_uri(file.get());
  auto launched = launch(*loaded, app.get(), uri);
  g_free(uri);
  return launched;
}

}  // namespace desktop::session
