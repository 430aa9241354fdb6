/*
 * Opens a library and fills a table of GIO functions by name; gio() keeps the result for the whole
 * process.
 */
#include "gio_functions.hpp"

#include "base/shared_library.hpp"

namespace desktop::session {

std::expected<GioFunctions, std::string> load_gio_functions(const char* soname) {
  // GObject's types cannot be unloaded, so neither is the library.
  auto library = base::SharedLibrary::open(soname);
  if (!library) return std::unexpected("cannot load GIO (" + std::string(soname) + "): " + library.error());
  GioFunctions functions;
  const char* missing = nullptr;
// Expands to one lookup per listed name. Once `missing` is set the remaining lookups are skipped,
// so the error names the first gap in list order.
#define DESKTOP_SESSION_GIO_FIND(name) \
  if (!missing && !library->find(#name, functions.name)) missing = #name;
  DESKTOP_SESSION_GIO_FUNCTIONS(DESKTOP_SESSION_GIO_FIND)
#undef DESKTOP_SESSION_GIO_FIND
  if (missing) return std::unexpected("cannot load GIO (" + std::string(soname) + "): it has no " + missing);
  return functions;
}

const std::expected<GioFunctions, std::string>& gio() {
  // Initialising a local static is thread-safe, so racing first calls load the library once.
  static const std::expected<GioFunctions, std::string> loaded = load_gio_functions("libgio-2.0.so.0");
  return loaded;
}

}  // namespace desktop::session
