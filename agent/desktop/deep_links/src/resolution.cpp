/*
 * Decides which URLs a link leads to and where an open link may go. For media links it lists the
 * URLs and codes in the query, builds the address that resolves a code and reads the JSON answer.
 * For open links it compares the target's origin with two lists and picks the window, the browser
 * or nothing.
 */
#include "deep_links/resolution.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace deep_links {

std::vector<ResolutionTarget> resolution_targets(const url::Url& link) {
  std::vector<ResolutionTarget> targets;
  for (auto& [key, value] : url::form_urlencoded_parse(link.query().value_or(""))) {
    if (key == "url") {
      // A url value that does not parse is skipped without an error, while a link code is taken as
      // it is. Targets keep the order of the query, repeats included.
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
  // Environment and code are encoded one by one before joining; encoding the finished path would
  // also touch its separators.
  return url::Url::parse(fmt::format("https://{}/{}/link/{}", api_host,
                                     url::percent_encode(environment, url::EncodeSet::kComponent),
                                     url::percent_encode(code, url::EncodeSet::kComponent)));
}

std::expected<std::vector<url::Url>, std::string> read_resolution_answer(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A discarded value is not an object either, so this test must come first to give its own
  // message.
  if (json.is_discarded()) return std::unexpected("the answer is not one JSON value");
  if (!json.is_object()) return std::unexpected("the answer is not an object");
  const auto data = json.find("data");
  if (data == json.end() || !data->is_object()) return std::unexpected("missing field `data`");
  const auto list = data->find("url");
  if (list == data->end() || !list->is_array()) return std::unexpected("missing field `url`");
  std::vector<url::Url> urls;
  // One bad entry fails the whole answer, so the caller never gets a partial list. An empty array
  // is a valid answer with no URLs.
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

namespace {

// The first segments of the local server's API routes; every other path is a page of its UI
// ("/" answers a greeting, no page).
constexpr std::string_view kApiRoutes[] = {"stream", "download", "content", "proxy", "ws", "hello"};

bool listed(std::span<const std::string> origins, const url::Url& page) {
  const auto origin = page.origin();
  // Opaque origins all serialize as "null"; without this test a "null" in the list would match
  // every such page.
  return origin != "null" && std::ranges::find(origins, origin) != origins.end();
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Judges the first non-empty path segment, in lower case. For "//proxy" start is 2, no later slash
// follows, the segment is "proxy" and the answer is false; "/command/open" gives "command" and is
// a page.
bool is_ui_page(const url::Url& page) {
  // The server reads the path decoded: "/%70roxy" and "//proxy" reach the proxy as well.
  const std::string path = url::percent_decode(page.pathname());
  const auto start = path.find_first_not_of('/');
  if (start == std::string::npos) return false;
  const auto end = path.find('/', start);
  // Without a further slash the count is npos, which makes substr take the rest of the path.
  const std::string first = lower(path.substr(start, end == std::string::npos ? end : end - start));
  return std::ranges::find(kApiRoutes, first) == std::end(kApiRoutes);
}

// The order of the tests matters: an origin in both lists counts as a site and skips the page
// test. No value means that nothing is to be opened.
std::optional<OpenLinkTarget> open_link_target(const QueryMap& query, const OpenLinkOrigins& origins) {
  const auto value = query.find("url");
  if (value == query.end()) return std::nullopt;
  auto target = url::Url::parse(value->second);
  if (!target) return std::nullopt;
  if (listed(origins.sites, *target)) return OpenLinkTarget{std::move(*target), OpenPlace::kWindow};
  if (listed(origins.own, *target)) {
    // An API route of the own server is dropped here; falling through would hand it to the
    // browser, as its scheme may be http.
    if (!is_ui_page(*target)) return std::nullopt;
    return OpenLinkTarget{std::move(*target), OpenPlace::kWindow};
  }
  if (target->scheme() == "https" || target->scheme() == "http")
    return OpenLinkTarget{std::move(*target), OpenPlace::kBrowser};
  return std::nullopt;
}

}  // namespace deep_links
