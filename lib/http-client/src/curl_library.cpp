#include "curl_library.hpp"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "http_client/client.hpp"
#include "runtime/blocking.hpp"
#include "runtime/start_blocking.hpp"

namespace http_client::detail {
namespace {

// The name the system's libcurl goes by (its soname), the one the build's headers describe.
constexpr const char* kCurlSoname = "libcurl.so.4";

// Written once by the load, read after it (past load_curl's call_once, or once g_loaded is seen).
CurlLibrary g_library{};
std::string g_failure;  // empty once loaded
std::atomic<bool> g_loaded{false};

std::mutex g_hook_mutex;
bool g_load_begun = false;                           // under g_hook_mutex
std::function<std::optional<std::string>()> g_hook;  // under g_hook_mutex

template <class F>
bool find(void* handle, const char* name, F& function, std::string& failure) {
  function = reinterpret_cast<F>(::dlsym(handle, name));
  if (function == nullptr) failure = std::string("libcurl lacks ") + name;
  return function != nullptr;
}

// Why libcurl cannot be used, or nothing once it is loaded and set up.
std::string load() {
  std::function<std::optional<std::string>()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    g_load_begun = true;
    hook = std::move(g_hook);
  }
  if (hook) {
    if (auto failure = hook()) return std::move(*failure);
  }
  // Never closed: the handles of the process live until its end.
  void* handle = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return std::string("cannot load ") + kCurlSoname + ": " + (why ? why : "unknown reason");
  }
  CurlLibrary& l = g_library;
  std::string failure;
  const bool found =
      find(handle, "curl_global_init", l.global_init, failure) &&
      find(handle, "curl_easy_init", l.easy_init, failure) &&
      find(handle, "curl_easy_cleanup", l.easy_cleanup, failure) &&
      find(handle, "curl_easy_reset", l.easy_reset, failure) &&
      find(handle, "curl_easy_setopt", l.easy_setopt, failure) &&
      find(handle, "curl_easy_getinfo", l.easy_getinfo, failure) &&
      find(handle, "curl_easy_pause", l.easy_pause, failure) &&
      find(handle, "curl_easy_strerror", l.easy_strerror, failure) &&
      find(handle, "curl_free", l.free, failure) && find(handle, "curl_multi_init", l.multi_init, failure) &&
      find(handle, "curl_multi_cleanup", l.multi_cleanup, failure) &&
      find(handle, "curl_multi_setopt", l.multi_setopt, failure) &&
      find(handle, "curl_multi_add_handle", l.multi_add_handle, failure) &&
      find(handle, "curl_multi_remove_handle", l.multi_remove_handle, failure) &&
      find(handle, "curl_multi_socket_action", l.multi_socket_action, failure) &&
      find(handle, "curl_multi_info_read", l.multi_info_read, failure) &&
      find(handle, "curl_slist_append", l.slist_append, failure) &&
      find(handle, "curl_slist_free_all", l.slist_free_all, failure) &&
      find(handle, "curl_url", l.url, failure) && find(handle, "curl_url_cleanup", l.url_cleanup, failure) &&
      find(handle, "curl_url_get", l.url_get, failure) && find(handle, "curl_url_set", l.url_set, failure);
  if (!found) return failure;
  // On a thread of its own that ends here: the TLS library keeps per-thread state from its
  // set-up, freed as that thread ends rather than held by the thread that loaded.
  CURLcode global = CURLE_OK;
  std::thread([&global] { global = g_library.global_init(CURL_GLOBAL_DEFAULT); }).join();
  if (global != CURLE_OK) return g_library.easy_strerror(global);
  return {};
}

CurlLoad loaded() {
  if (!g_failure.empty()) return std::unexpected(g_failure);
  return &g_library;
}

}  // namespace

CurlLoad load_curl() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_failure = load();
    g_loaded.store(true, std::memory_order_release);
  });
  return loaded();
}

boost::asio::awaitable<CurlLoad> await_curl() {
  if (g_loaded.load(std::memory_order_acquire)) co_return loaded();
  co_return co_await runtime::spawn_blocking(&load_curl);
}

const CurlLibrary& curl() { return g_library; }

bool hook_curl_load(std::function<std::optional<std::string>()> hook) {
  std::lock_guard lock(g_hook_mutex);
  if (g_load_begun) return false;
  g_hook = std::move(hook);
  return true;
}

}  // namespace http_client::detail

namespace http_client {

void start_loading_transport() {
  // Nothing waits for it: whoever needs the library awaits the same load.
  (void)runtime::start_blocking(&detail::load_curl);
}

}  // namespace http_client
