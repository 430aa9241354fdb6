/*
 * Reads deep links and turns them into plans, without acting on them. Two readers collect link
 * texts from the command line and from a JSON event payload; the planner then parses one text,
 * reads its query into a map and derives size, route, environment and forwarded pairs from that
 * map.
 */
#include "deep_links/link.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace deep_links {
namespace {

// Keys that belong to the signature or name the link's own media; they never travel on.
bool is_private_key(std::string_view key) {
  return key == "url" || key == "s" || key == "t" || key == "e" || key == "v" || key == "os";
}

// A decimal floating-point text with an optional sign, nothing around it. Infinities, NaN and
// values beyond the double range are not sizes.
std::optional<double> read_finite_number(std::string_view text) {
  // std::from_chars takes a minus but no plus, so one plus is removed by hand; "++5" is still
  // refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse stops at the first character it cannot use: "0x10" reads as 0 with "x10" left over
  // and is refused. "inf" does parse, hence the isfinite test.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Unreadable text gives the fallback, a readable number is clamped: for the width, "abc" gives
// 1200 but "-5" gives 800.
double size_value(std::string_view text, double fallback, double min, double max) {
  const auto value = read_finite_number(text);
  if (!value) return fallback;
  return std::clamp(*value, min, max);
}

std::optional<std::string> value_of(const QueryMap& query, std::string_view key) {
  const auto it = query.find(key);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

bool is_link_scheme(std::string_view scheme) { return scheme == kScheme || scheme == kAltScheme; }

// A domain: present, not empty and not an IPv6 literal (the schemes are not special, so an IPv4
// text is an opaque host and cannot equal a domain setting by accident).
bool host_matches(const url::Url& link, std::string_view app_link_host) {
  if (!link.has_host()) return false;
  const auto host = link.hostname();
  if (host.empty() || host.front() == '[') return false;
  return host == app_link_host;
}

}  // namespace

QueryMap query_map(const url::Url& link) {
  QueryMap map;
  for (auto& [key, value] : url::form_urlencoded_parse(link.query().value_or(""))) {
    // The last value of a repeated key wins: env=dev&env=prod leaves "prod".
    map.insert_or_assign(std::move(key), std::move(value));
  }
  return map;
}

std::optional<WindowSize> requested_window_size(const QueryMap& query) {
  const auto width = query.find("width");
  const auto height = query.find("height");
  if (width == query.end() || height == query.end()) return std::nullopt;
  return WindowSize{size_value(width->second, kDefaultWidth, kMinWidth, kMaxWidth),
                    size_value(height->second, kDefaultHeight, kMinHeight, kMaxHeight)};
}

std::optional<Route> route_for_path(std::string_view pathname) {
  if (pathname == "/stream" || pathname == "/streaming") return Route::Streaming;
  if (pathname == "/download" || pathname == "/downloading") return Route::Download;
  if (pathname == "/open" || pathname == "/opening-page") return Route::Open;
  return std::nullopt;
}

// An empty result means the text is no deep link at all. A link with the wrong host still yields a
// plan, but its route, pairs and update values are left unset.
std::optional<LinkPlan> plan_deep_link(std::string_view link_text, std::string_view app_link_host) {
  auto link = url::Url::parse(link_text);
  if (!link || !is_link_scheme(link->scheme())) return std::nullopt;
  LinkPlan plan{.link = *link, .query = query_map(*link)};
  plan.window_size = requested_window_size(plan.query);
  plan.accepted = host_matches(plan.link, app_link_host);
  if (!plan.accepted) return plan;
  plan.route = route_for_path(plan.link.pathname());
  // The default is for the task only; the update request below keeps a missing env as absent.
  plan.environment = value_of(plan.query, "env").value_or("prod");
  for (const auto& [key, value] : plan.query) {
    if (!is_private_key(key)) plan.pairs.emplace_back(key, value);
  }
  plan.update = {value_of(plan.query, "min_ver"), value_of(plan.query, "env"),
                 value_of(plan.query, "res_domain")};
  return plan;
}

std::vector<std::string> links_from_command_line(std::span<const std::string> arguments) {
  if (arguments.size() != 1) return {};
  const auto link = url::Url::parse(arguments.front());
  if (!link || !is_link_scheme(link->scheme())) return {};
  return {arguments.front()};
}

// Tells a bad payload (no value) from an empty array (an empty list). One bad item rejects the
// whole payload. Schemes are not tested here; plan_deep_link does that.
std::optional<std::vector<std::string>> links_from_event_payload(std::string_view payload) {
  const auto json = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!json.is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const auto& item : json) {
    if (!item.is_string()) return std::nullopt;
    const auto& text = item.get_ref<const std::string&>();
    if (!url::Url::parse(text)) return std::nullopt;
    links.push_back(text);
  }
  return links;
}

}  // namespace deep_links
