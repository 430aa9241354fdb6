// One deep link of the agent's URL schemes, read into what the shell acts on: the window size it
// asks for, whether it is for the service's app-link host, the command route, the service
// environment, the pairs that travel on to the main UI and the values of the update check.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace deep_links {

inline constexpr std::string_view kScheme = "x-vantelo-agent";
inline constexpr std::string_view kAltScheme = "x-vantelo-agent-alt";

// Key to value, the last of a repeated key winning.
using QueryMap = std::map<std::string, std::string, std::less<>>;
// Key and value texts in a defined order (the map's).
using LinkPairs = std::vector<std::pair<std::string, std::string>>;

// The link's query read as application/x-www-form-urlencoded pairs into a map.
QueryMap query_map(const url::Url& link);

// Size of the main window in logical pixels.
struct WindowSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Lower bounds are the main window's minimum size; the upper bounds keep a page from asking for a
// window no screen can show (the window system would clip or refuse it anyway).
inline constexpr double kMinWidth = 800, kMinHeight = 400;
inline constexpr double kMaxWidth = 8192, kMaxHeight = 8192;
inline constexpr double kDefaultWidth = 1200, kDefaultHeight = 900;

// The size a link asks for: none unless it has both `width` and `height`. A value that is not a
// finite decimal number gives the default; others are held between the bounds.
std::optional<WindowSize> requested_window_size(const QueryMap& query);

enum class Route { Streaming, Download, Open };

// "/stream", "/streaming" -> Streaming; "/download", "/downloading" -> Download; "/open",
// "/opening-page" -> Open; any other path (letter case counts) -> none.
std::optional<Route> route_for_path(std::string_view pathname);

// The three texts of an update check, each absent when the link lacks its key.
struct UpdateRequest {
  std::optional<std::string> min_ver;
  std::optional<std::string> env;
  std::optional<std::string> res_domain;
  friend bool operator==(const UpdateRequest&, const UpdateRequest&) = default;
};

// What one delivered link asks of the shell.
struct LinkPlan {
  url::Url link;
  QueryMap query;
  std::optional<WindowSize> window_size;  // applied whatever the host
  bool accepted = false;                  // the host is the app-link host; nothing below otherwise
  std::optional<Route> route;             // none: no task, but the update check and focus still run
  std::string environment;                // `env`, "prod" when absent
  LinkPairs pairs;                        // the query without url, s, t, e, v, os
  UpdateRequest update;
};

// Reads a link text. None when it is not a URL of one of the two schemes.
std::optional<LinkPlan> plan_deep_link(std::string_view link_text, std::string_view app_link_host);

// The links a start carries, given the arguments after the program path: the one argument when it
// is the only one and a URL of one of the two schemes, else none.
std::vector<std::string> links_from_command_line(std::span<const std::string> arguments);

// The deep-link event's payload: a JSON array of texts, only white space after it. None otherwise.
std::optional<std::vector<std::string>> links_from_event_payload(std::string_view payload);

}  // namespace deep_links
