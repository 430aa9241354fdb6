#include "curl_library.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "base/shared_library.hpp"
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
  auto library = base::SharedLibrary::open(kCurlSoname);
  if (!library) return std::string("cannot load ") + kCurlSoname + ": " + library.error();
  const char* missing = nullptr;
#define HTTP_CLIENT_CURL_FIND(name) \
  if (!missing && !library->find("curl_" #name, g_library.name)) missing = "curl_" #name;
  HTTP_CLIENT_CURL_FUNCTIONS(HTTP_CLIENT_CURL_FIND)
#undef HTTP_CLIENT_CURL_FIND
  if (missing) return std::string("libcurl lacks ") + missing;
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
