#pragma once

// libcurl, loaded with the libraries it brings (TLS, Kerberos, LDAP, SSH, ...) by the first
// request of any client instead of at every start of the program: a start that makes no
// request does not wait for them.

#include <expected>
#include <string>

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

// Loads libcurl once for the process: its functions, or why it cannot be loaded (the same
// answer on every call).
std::expected<const CurlLibrary*, std::string> load_curl();

// The functions load_curl() loaded: for the handles of a multi handle, whose making loaded them.
const CurlLibrary& curl();

}  // namespace http_client::detail
