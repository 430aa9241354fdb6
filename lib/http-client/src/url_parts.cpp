/*
 * Reduces a URL to the scheme, host and port that make up its origin, using curl's own parser so
 * that the result agrees with what curl will connect to. The parts come back normalised, which
 * lets same_origin compare them as plain strings.
 */
#include "url_parts.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>

#include "curl_library.hpp"

namespace http_client::detail {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  if (curl().url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl().free(text);
  // Only ASCII letters are changed, whatever the locale.
  std::ranges::transform(value, value.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return value;
}

}  // namespace

std::optional<UrlParts> url_parts(const std::string& text) {
  std::unique_ptr<CURLU, UrlFree> url(curl().url());
  if (!url || curl().url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
  auto host = part(url.get(), CURLUPART_HOST, 0);
  auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return UrlParts{std::move(*scheme), std::move(*host), std::move(*port)};
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace http_client::detail
