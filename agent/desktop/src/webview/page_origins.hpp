// Which pages count as the agent's own, for its commands and for its marked user agent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desktop {

class PageOrigins {
 public:
  // `base_urls`: the agent's own base URLs, such as "http://localhost:5225/"; their origins
  // are kept ("null" ones dropped).
  explicit PageOrigins(const std::vector<std::string>& base_urls);

  // True when `page_url` parses and its origin is one of the agent's own.
  bool contains(std::string_view page_url) const;

 private:
  std::vector<std::string> origins_;
};

// "{web view's own user agent} Tessaro/{token}": the user agent that marks the agent's pages.
std::string marked_user_agent(std::string_view web_view_user_agent, std::string_view token);

// Whether a window a page asks for may open `url`: web pages only (http, https) and the empty
// page that window.open() starts with; never file:, javascript: or data: URLs.
bool may_open_in_new_window(std::string_view url);

}  // namespace desktop
