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

#include <url/url.hpp>

#include "deep_links/link.hpp"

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
std::expected<url::Url, url::ParseError> link_resolution_url(std::string_view api_host,
                                                             std::string_view environment,
                                                             std::string_view code);

// The header that carries the service API key on that request.
inline constexpr std::string_view kApiKeyHeader = "x-api-key";

// The answer's body: {"data": {"url": [absolute URL texts]}} and only white space after it; other
// members are ignored. The error text says what was wrong.
std::expected<std::vector<url::Url>, std::string> read_resolution_answer(std::string_view body);

// The text of a refused status: "404 Not Found" (the phrase may be empty).
std::string status_error_text(int status, std::string_view reason_phrase);

// The page an open link asks the main UI to show: its `url` value when it parses as an absolute
// https URL, or one whose origin is in `allowed_origins` (the agent's own pages). Anything else
// (javascript:, data:, file:, plain http) would run or load in the main UI's own origin.
std::optional<url::Url> open_link_target(const QueryMap& query, std::span<const std::string> allowed_origins);

}  // namespace deep_links
