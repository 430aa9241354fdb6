// The GIO functions the default handlers call, taken from libgio when a link or a file is first
// handed to the system: a run that hands nothing over never loads GIO and the libraries it needs
// (GObject, GModule, libmount, libselinux, libblkid, libffi). GIO's headers still declare every
// call, so each pointer has the type of the function it stands for.
#pragma once

#include <expected>
#include <string>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace desktop::session {

// Every function taken from libgio (GObject's come through it): one list for the pointers and for
// their lookup by name.
#define DESKTOP_SESSION_GIO_FUNCTIONS(X)       \
  X(g_object_unref)                            \
  X(g_type_check_instance_is_a)                \
  X(g_desktop_app_info_get_type)               \
  X(g_desktop_app_info_launch_uris_as_manager) \
  X(g_app_info_launch_uris)                    \
  X(g_app_info_get_default_for_uri_scheme)     \
  X(g_app_info_get_default_for_type)           \
  X(g_content_type_is_a)                       \
  X(g_file_new_for_path)                       \
  X(g_file_query_info)                         \
  X(g_file_info_get_content_type)              \
  X(g_file_get_uri)

// The functions, each named as GIO names it.
struct GioFunctions {
#define DESKTOP_SESSION_GIO_POINTER(name) decltype(&::name) name = nullptr;
  DESKTOP_SESSION_GIO_FUNCTIONS(DESKTOP_SESSION_GIO_POINTER)
#undef DESKTOP_SESSION_GIO_POINTER
};

// Loads the library `soname` (never unloaded) and finds every function in it; else why not,
// naming the library and, when it loaded, the first function it lacks.
std::expected<GioFunctions, std::string> load_gio_functions(const char* soname);

// Any thread: GIO's functions, loaded on the first call from the system's libgio-2.0.so.0; the
// same answer, or the same reason it could not be loaded, on every later call.
const std::expected<GioFunctions, std::string>& gio();

}  // namespace desktop::session
