/*
 * Turns a deep link's query into URLs and builds and reads the exchange that resolves a link code.
 * resolution_targets splits the query into plain URLs and codes, link_resolution_url builds the
 * address for one code, and read_resolution_answer takes the URLs out of the JSON reply. No
 * function keeps state, and failures are returned as values.
 */
#include "deep_links/resolution.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace deep_links {

std::vector<ResolutionTarget> resolution_targets(const url::Url& link) {
  std::vector<ResolutionTarget> targets;
  for (auto& [key, value] : url::form_urlencoded_parse(link.query().value_or(""))) {
    if (key == "url") {
      if (auto parsed = url::Url::parse(value)) targets.emplace_back(std::move(*parsed));
    } else if (key == "link") {
      targets.emplace_back(LinkCode{std::move(value)});
    }
  }
  return targets;
}

std::expected<url::Url, url::ParseError> link_resolution_url(std::string_view api_host,
                                                             std::string_view environment,
                                                             std::string_view code) {
  // "https:///x" would read "x" as the host.
  if (api_host.empty()) return std::unexpected(url::ParseError(url::ParseError::Kind::kEmptyHost));
  // Encoding both parts as components keeps a "/" inside a code from adding a path segment; "prod"
  // and "abc" give "/prod/link/abc".
  return url::Url::parse(fmt::format("https://{}/{}/link/{}", api_host,
                                     url::percent_encode(environment, url::EncodeSet::kComponent),
                                     url::percent_encode(code, url::EncodeSet::kComponent)));
}

// All or nothing: one bad entry fails the whole answer, but an empty `url` array succeeds with no
// URLs.
std::expected<std::vector<url::Url>, std::string> read_resolution_answer(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::unexpected("the answer is not one JSON value");
  if (!json.is_object()) return std::unexpected("the answer is not an object");
  const auto data = json.find("data");
  if (data == json.end() || !data->is_object()) return std::unexpected("missing field `data`");
  const auto list = data->find("url");
  if (list == data->end() || !list->is_array()) return std::unexpected("missing field `url`");
  std::vector<url::Url> urls;
  for (const auto& item : *list) {
    if (!item.is_string()) return std::unexpected("a `url` entry is not a text");
    auto parsed = url::Url::parse(item.get_ref<const std::string&>());
    if (!parsed) return std::unexpected(fmt::format("a `url` entry is not a URL: {}", parsed.error()));
    urls.push_back(std::move(*parsed));
  }
  return urls;
}

std::string status_error_text(int status, std::string_view reason_phrase) {
  return fmt::format("{} {}", status, reason_phrase);
}

std::optional<url::Url> open_link_target(const QueryMap& query,
                                         std::span<const std::string> allowed_origins) {
  const auto value = query.find("url");
  if (value == query.end()) return std::nullopt;
  auto target = url::Url::parse(value->second);
  if (!target) return std::nullopt;
  if (target->scheme() == "https") return std::move(*target);
  const auto origin = target->origin();
  // Opaque origins serialize as "null", so that text must not match a list entry.
  if (origin != "null" && std::ranges::find(allowed_origins, origin) != allowed_origins.end()) {
    return std::move(*target);
  }
  return std::nullopt;
}

}  // namespace deep_links
