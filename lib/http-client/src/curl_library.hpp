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

// The functions of libcurl this library calls.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_free) free;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_socket_action) multi_socket_action;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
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
