// Where the pages of an agent window may take it. Its top-level document is always one of the
// trusted origins; any other web page a page sends it to, or opens in a window of its own, goes
// to the user's default browser and the window stays where it was. Frames load what the pages
// ask for (the player shows the service's pages and media in them).
#pragma once

#include <optional>
#include <string_view>

#include "webview/trusted_origins.hpp"

namespace desktop {

enum class NavigationVerdict {
  kFollow,         // the web view goes on as asked
  kHandToBrowser,  // the default browser gets the address; the web view does nothing
  kRefuse,         // nothing happens
};

// A navigation a page asks for, before anything is loaded. The web engine does not tell a
// frame's navigation from the top-level one here (but for server redirects): its content filter
// stops a top-level one to a page that document_verdict keeps out before it is sent, and the
// top-level document is checked again when its answer arrives.
struct NavigationAsk {
  std::string_view url;
  // The page asks for a window of its own (target="_blank", window.open).
  bool new_window = false;
  // A link clicked with Ctrl or Shift held, or with the middle button: the user asks for the
  // page elsewhere.
  bool elsewhere = false;
  // The page that asks, as the engine names it (its Referer): none for the agent's own asks (the
  // shell's load of the window, a step through its history), empty for a page that names none: a
  // page that hides where it is, an own page to other origins, and a frame of another site that
  // moves the window of an own page (the engine takes the referrer policy of the page it moves).
  // Only the agent, its own pages and the service's sites may take a window to the agent's pages.
  std::optional<std::string_view> from;
};

NavigationVerdict navigation_verdict(const TrustedOrigins& trusted, const NavigationAsk& ask);

// The top-level document of a window is about to be shown from `url` (its final address, after
// redirects).
NavigationVerdict document_verdict(const TrustedOrigins& trusted, std::string_view url);

// http, https, mailto and tel: the addresses that the default browser or the desktop takes.
bool belongs_to_browser(std::string_view url);

}  // namespace desktop
