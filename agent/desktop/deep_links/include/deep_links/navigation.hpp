// Steering the main UI to one of its command routes: the location handed to the page's
// `window.requestNavigate`, and the script that hands it over (or navigates the web view itself
// when the page has not defined that function yet).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "deep_links/link.hpp"
#include "url/url.hpp"

namespace deep_links {

struct NavigationRequest {
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  friend bool operator==(const NavigationRequest&, const NavigationRequest&) = default;
};

// "?" and the link pairs, then one `url` pair per URL in order, joined by "&". Keys and values
// are both percent-encoded byte by byte (all but A-Z a-z 0-9 - . _ ~), so a "&", "=" or "#" in a
// key cannot add or cut pairs.
std::string navigation_search(const LinkPairs& pairs, std::span<const url::Url> urls);

NavigationRequest navigate_streaming(const url::Url& url, const LinkPairs& pairs);
NavigationRequest navigate_download(std::span<const url::Url> urls, const LinkPairs& pairs);
NavigationRequest navigate_open(const url::Url& url, const LinkPairs& pairs);

// pathname (with a leading "/"), then "?" search and "#" hash when present, neither doubled.
std::string navigation_path_text(const NavigationRequest& request);

// The script evaluated in the main window's web view. `base_url` is the local server's plain HTTP
// URL without its trailing "/". Every text enters the script as a JSON string literal.
std::string navigation_script(const NavigationRequest& request, std::string_view base_url);

}  // namespace deep_links
