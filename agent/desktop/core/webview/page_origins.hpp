// The marked user agent of the agent's pages, and which windows pages may ask for.
#pragma once

#include <string>
#include <string_view>

namespace desktop {

// "{web view's own user agent} Tessaro/{token}": the user agent that marks the agent's pages.
std::string marked_user_agent(std::string_view web_view_user_agent, std::string_view token);
// " Tessaro/{token}": what the mark adds to the web view's own user agent.
std::string user_agent_mark(std::string_view token);

// Whether a window a page asks for may open `url`: web pages only (http, https) and the empty
// page that window.open() starts with; never file:, javascript: or data: URLs.
bool may_open_in_new_window(std::string_view url);

}  // namespace desktop
