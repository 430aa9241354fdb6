/*
 * Builds the user agent text that marks the agent's pages, and decides by scheme which addresses
 * may open in a new window.
 */
#include "webview/page_origins.hpp"

#include <fmt/format.h>

#include "url/url.hpp"

namespace desktop {

std::string marked_user_agent(std::string_view web_view_user_agent, std::string_view token) {
  return fmt::format("{}{}", web_view_user_agent, user_agent_mark(token));
}

std::string user_agent_mark(std::string_view token) { return fmt::format(" Tessaro/{}", token); }

bool may_open_in_new_window(std::string_view url) {
  // Compared as exact text: "about:blank#x" falls through to the scheme test and is refused.
  if (url == "about:blank") return true;
  auto parsed = url::Url::parse(url);
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

}  // namespace desktop
