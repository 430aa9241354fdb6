#pragma once

// libcurl, loaded with the libraries it brings (TLS, Kerberos, LDAP, SSH, ...) once for the
// process, on the blocking pool: by a program that asks for it ahead (start_loading_transport),
// or else by the first request of any client, which awaits it without holding its event loop.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <curl/curl.h>

namespace http_client::detail {

// The functions of libcurl this library calls, each named as libcurl names it without its
// "curl_": one list for the pointers and for their lookup by name.
#define HTTP_CLIENT_CURL_FUNCTIONS(X) \
  X(global_init)                      \
  X(easy_init)                        \
  X(easy_cleanup)                     \
  X(easy_reset)                       \
  X(easy_setopt)                      \
  X(easy_getinfo)                     \
  X(easy_pause)                       \
  X(easy_strerror)                    \
  X(free)                             \
  X(multi_init)                       \
  X(multi_cleanup)                    \
  X(multi_setopt)                     \
  X(multi_add_handle)                 \
  X(multi_remove_handle)              \
  X(multi_socket_action)              \
  X(multi_info_read)                  \
  X(slist_append)                     \
  X(slist_free_all)                   \
  X(url)                              \
  X(url_cleanup)                      \
  X(url_get)                          \
  X(url_set)

struct CurlLibrary {
#define HTTP_CLIENT_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
  HTTP_CLIENT_CURL_FUNCTIONS(HTTP_CLIENT_CURL_POINTER)
#undef HTTP_CLIENT_CURL_POINTER
};

using CurlLoad = std::expected<const CurlLibrary*, std::string>;

// libcurl loaded and set up, or why it cannot be (the same answer on every call). The first
// call loads it and later ones wait for that: it blocks, so it belongs on the blocking pool.
CurlLoad load_curl();

// The same for a coroutine on an event loop: at once when the load has ended, otherwise
// awaited on the blocking pool. Throws operation_aborted when the awaiting coroutine is
// cancelled meanwhile (the load runs on).
boost::asio::awaitable<CurlLoad> await_curl();

// The functions load_curl() loaded: for the handles of a multi handle, whose making loaded them.
const CurlLibrary& curl();

// For tests: `hook` runs on the loading thread before anything is loaded, and a reason it
// returns fails the load with that reason. False when the load has already begun in this
// process (the hook is then dropped).
bool hook_curl_load(std::function<std::optional<std::string>()> hook);

}  // namespace http_client::detail
