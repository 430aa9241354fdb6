#include "webview/navigation_policy.hpp"

#include "url/url.hpp"
#include "webview/page_origins.hpp"

namespace desktop {
namespace {

bool has_scheme(std::string_view url, std::initializer_list<std::string_view> schemes) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return false;
  for (auto scheme : schemes) {
    if (parsed->scheme() == scheme) return true;
  }
  return false;
}

// Addresses no web view shows: the desktop's mail and phone handlers take them.
bool belongs_to_desktop(std::string_view url) { return has_scheme(url, {"mailto", "tel"}); }

}  // namespace

bool belongs_to_browser(std::string_view url) { return has_scheme(url, {"http", "https", "mailto", "tel"}); }

NavigationVerdict navigation_verdict(const TrustedOrigins& trusted, const NavigationAsk& ask) {
  if (belongs_to_desktop(ask.url)) return NavigationVerdict::kHandToBrowser;
  // An own page acts on its address: a frame of another site, or a page that names none, must not
  // load it, open it or send the window there.
  if (ask.from && trusted.is_own(ask.url) && !trusted.is_trusted(*ask.from))
    return NavigationVerdict::kRefuse;
  if (!ask.new_window && !ask.elsewhere) return NavigationVerdict::kFollow;
  if (ask.new_window && !may_open_in_new_window(ask.url)) return NavigationVerdict::kRefuse;
  // window.open() starts with the empty page; what the window loads next meets its own policy.
  // Only the agent's pages and the service's sites get windows of the agent.
  if (trusted.is_trusted(ask.url) || ask.url == "about:blank") {
    if (!ask.from || trusted.is_trusted(*ask.from)) return NavigationVerdict::kFollow;
    // A click elsewhere is followed where it was made, unless a page of another site asks: an own
    // page names none to a site.
    return ask.new_window || !ask.from->empty() ? NavigationVerdict::kRefuse : NavigationVerdict::kFollow;
  }
  if (belongs_to_browser(ask.url)) return NavigationVerdict::kHandToBrowser;
  return NavigationVerdict::kFollow;  // a Ctrl click on an address no browser takes: a plain click
}

NavigationVerdict document_verdict(const TrustedOrigins& trusted, std::string_view url) {
  if (trusted.is_trusted(url)) return NavigationVerdict::kFollow;
  return belongs_to_browser(url) ? NavigationVerdict::kHandToBrowser : NavigationVerdict::kRefuse;
}

}  // namespace desktop
