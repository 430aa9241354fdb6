#pragma once

// A system library loaded by its soname when it is first needed, rather than by the program's
// start, and the functions taken from it.

#include <dlfcn.h>

#include <expected>
#include <string>

namespace base {

// Open for the rest of the process (never closed: what it made lives until the end), with every
// symbol bound at once, so a library that opens has what it needs.
class SharedLibrary {
 public:
  // The library, or the loader's reason it could not be opened.
  static std::expected<SharedLibrary, std::string> open(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return std::unexpected(std::string(why ? why : "unknown reason"));
    }
    return SharedLibrary(handle);
  }

  // Points `function` at the library's function `name`; false when it has none.
  template <class F>
  bool find(const char* name, F& function) const {
    function = reinterpret_cast<F>(::dlsym(handle_, name));
    return function != nullptr;
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace base
