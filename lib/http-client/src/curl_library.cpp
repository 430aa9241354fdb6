#include "curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace http_client::detail {
namespace {

// The name the system's libcurl goes by (its soname), the one the build's headers describe.
constexpr const char* kCurlSoname = "libcurl.so.4";

CurlLibrary g_library{};
std::string g_failure;  // empty once loaded

template <class F>
bool find(void* handle, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(handle, name));
  if (function == nullptr) g_failure = std::string("libcurl lacks ") + name;
  return function != nullptr;
}

std::string load() {
  // Never closed: the handles of the process live until its end.
  void* handle = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return std::string("cannot load ") + kCurlSoname + ": " + (why ? why : "unknown reason");
  }
  CurlLibrary& l = g_library;
  const bool found =
      find(handle, "curl_global_init", l.global_init) && find(handle, "curl_easy_init", l.easy_init) &&
      find(handle, "curl_easy_cleanup", l.easy_cleanup) && find(handle, "curl_easy_reset", l.easy_reset) &&
      find(handle, "curl_easy_setopt", l.easy_setopt) && find(handle, "curl_easy_getinfo", l.easy_getinfo) &&
      find(handle, "curl_easy_pause", l.easy_pause) && find(handle, "curl_easy_strerror", l.easy_strerror) &&
      find(handle, "curl_free", l.free) && find(handle, "curl_multi_init", l.multi_init) &&
      find(handle, "curl_multi_cleanup", l.multi_cleanup) &&
      find(handle, "curl_multi_setopt", l.multi_setopt) &&
      find(handle, "curl_multi_add_handle", l.multi_add_handle) &&
      find(handle, "curl_multi_remove_handle", l.multi_remove_handle) &&
      find(handle, "curl_multi_socket_action", l.multi_socket_action) &&
      find(handle, "curl_multi_info_read", l.multi_info_read) &&
      find(handle, "curl_slist_append", l.slist_append) &&
      find(handle, "curl_slist_free_all", l.slist_free_all) && find(handle, "curl_url", l.url) &&
      find(handle, "curl_url_cleanup", l.url_cleanup) && find(handle, "curl_url_get", l.url_get) &&
      find(handle, "curl_url_set", l.url_set);
  return found ? std::string() : g_failure;
}

}  // namespace

std::expected<const CurlLibrary*, std::string> load_curl() {
  static std::once_flag once;
  std::call_once(once, [] { g_failure = load(); });
  if (!g_failure.empty()) return std::unexpected(g_failure);
  return &g_library;
}

const CurlLibrary& curl() { return g_library; }

}  // namespace http_client::detail
