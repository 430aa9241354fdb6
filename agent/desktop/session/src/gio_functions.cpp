#include "gio_functions.hpp"

#include <dlfcn.h>

#include <type_traits>

namespace desktop::session {

std::expected<GioFunctions, std::string> load_gio_functions(const char* soname) {
  // Every symbol bound now: a library that loads has all it needs. GObject's types cannot be
  // unloaded, so neither is the library.
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    return std::unexpected("cannot load GIO (" + std::string(soname) + "): " + (why ? why : "unknown error"));
  }
  GioFunctions functions;
  const char* missing = nullptr;
  const auto find = [&](auto& pointer, const char* name) {
    if (missing) return;
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(::dlsym(library, name));
    if (!pointer) missing = name;
  };
#define DESKTOP_SESSION_GIO_FIND(name) find(functions.name, #name);
  DESKTOP_SESSION_GIO_FUNCTIONS(DESKTOP_SESSION_GIO_FIND)
#undef DESKTOP_SESSION_GIO_FIND
  if (missing) return std::unexpected("cannot load GIO (" + std::string(soname) + "): it has no " + missing);
  return functions;
}

const std::expected<GioFunctions, std::string>& gio() {
  static const std::expected<GioFunctions, std::string> loaded = load_gio_functions("libgio-2.0.so.0");
  return loaded;
}

}  // namespace desktop::session
