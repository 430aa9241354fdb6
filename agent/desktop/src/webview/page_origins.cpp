/*
 * Compares pages with the agent's own base URLs by origin, and holds the rules for the marked user
 * agent and for new windows.
 */
#include "webview/page_origins.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "url/url.hpp"

namespace desktop {

PageOrigins::PageOrigins(const std::vector<std::string>& base_urls) {
  for (const auto& base : base_urls) {
    auto parsed = url::Url::parse(base);
    if (!parsed) continue;
    auto origin = parsed->origin();
    // Opaque origins all serialize as "null"; keeping one would make unrelated opaque pages match.
    if (origin != "null") origins_.push_back(std::move(origin));
  }
}

bool PageOrigins::contains(std::string_view page_url) const {
  auto parsed = url::Url::parse(page_url);
  if (!parsed) return false;
  return std::ranges::find(origins_, parsed->origin()) != origins_.end();
}

std::string marked_user_agent(std::string_view web_view_user_agent, std::string_view token) {
  return fmt::format("{} Tessaro/{}", web_view_user_agent, token);
}

bool may_open_in_new_window(std::string_view url) {
  if (url == "about:blank") return true;
  auto parsed = url::Url::parse(url);
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

}  // namespace desktop
