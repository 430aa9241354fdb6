// What a streaming or download link resolves to, the link-resolution request the service answers
// for each `link` code, the reading of its answer, and the page an open link may show.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "deep_links/link.hpp"
#include "url/url.hpp"

namespace deep_links {

// The text a refused link shows.
inline constexpr std::string_view kInvalidUrlText = "The URL is not valid.";

// A code of a list of URLs stored at the service.
struct LinkCode {
  std::string code;
  friend bool operator==(const LinkCode&, const LinkCode&) = default;
};
using ResolutionTarget = std::variant<url::Url, LinkCode>;

// The link's `url` and `link` values in link order: a `url` that is not an absolute URL is left
// out, every other key is ignored.
std::vector<ResolutionTarget> resolution_targets(const url::Url& link);

// The address of a link-resolution request: https://{api_host}/{env}/link/{code}, the
// environment and the code each written as one path segment (a "/", "?", "#" or "%" in them is
// percent-encoded, so no value can change the host, the path's shape or the query).
[[nodiscard]] std::expected<url::Url, url::ParseError> link_resolution_url(std::string_view api_host,
                                                                           std::string_view environment,
                                                                           std::string_view code);

// The header that carries the service API key on that request.
inline constexpr std::string_view kApiKeyHeader = "x-api-key";

// The answer's body: {"data": {"url": [absolute URL texts]}} and only white space after it; other
// members are ignored. The error text says what was wrong.
[[nodiscard]] std::expected<std::vector<url::Url>, std::string> read_resolution_answer(std::string_view body);

// The text of a refused status: "404 Not Found" (the phrase may be empty).
std::string status_error_text(int status, std::string_view reason_phrase);

// Where an open link's page is shown: in the main window, or by the user's default browser.
enum class OpenPlace { kWindow, kBrowser };

struct OpenLinkTarget {
  url::Url url;
  OpenPlace place;
  friend bool operator==(const OpenLinkTarget&, const OpenLinkTarget&) = default;
};

// The origins an open link may show in the main window ("http://localhost:5225").
struct OpenLinkOrigins {
  std::span<const std::string> own;    // the agent's own servers: their UI pages only
  std::span<const std::string> sites;  // the service's sites: any page
};

// The page of an open link's `url` value. A page of the service's sites, or of the agent's own
// UI, is shown in the main window; any other http or https page goes to the default browser,
// never into the agent's window (a page there would run with the agent's rights). Nothing for
// the agent's API routes (the proxy, streams, downloads, contents, the event channel), for
// anything that is no absolute web address (javascript:, data:, file:, ...) and for a missing
// value.
std::optional<OpenLinkTarget> open_link_target(const QueryMap& query, const OpenLinkOrigins& origins);

// True when `page` is a page of the agent's UI on its own server, not one of the API routes.
bool is_ui_page(const url::Url& page);

}  // namespace deep_links
