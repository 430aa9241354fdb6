/*
 * Reduces addresses to serialized origins and compares those whole, never by prefix. The
 * constructor converts both lists once; page checks then put the page's address through the same
 * conversion, so its path, host letter case or a written default port makes no difference. The
 * list readers split at commas and share that conversion, one of them keeping just the entries it
 * leaves unchanged.
 */
#include "webview/trusted_origins.hpp"

#include <algorithm>
#include <optional>

#include "build_settings/build_settings.hpp"
#include "url/url.hpp"

namespace desktop {
namespace {

std::optional<std::string> origin_of(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  auto origin = parsed->origin();
  // Opaque origins all serialize as "null"; kept, one such entry would match every page with an
  // opaque origin, such as a data: page.
  if (origin == "null") return std::nullopt;
  return origin;
}

std::vector<std::string> origins_of(const std::vector<std::string>& urls) {
  std::vector<std::string> origins;
  for (const auto& text : urls) {
    if (auto origin = origin_of(text)) origins.push_back(std::move(*origin));
  }
  return origins;
}

// A page address that does not parse, or has an opaque origin, matches nothing.
bool listed(const std::vector<std::string>& origins, std::string_view page_url) {
  const auto origin = origin_of(page_url);
  return origin && std::ranges::find(origins, *origin) != origins.end();
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

TrustedOrigins::TrustedOrigins(const std::vector<std::string>& own_base_urls,
                               const std::vector<std::string>& site_origins)
    : own_(origins_of(own_base_urls)), sites_(origins_of(site_origins)) {}

bool TrustedOrigins::is_own(std::string_view page_url) const { return listed(own_, page_url); }

bool TrustedOrigins::is_site(std::string_view page_url) const { return listed(sites_, page_url); }

// An origin present in both lists appears twice.
std::vector<std::string> TrustedOrigins::all() const {
  std::vector<std::string> origins = own_;
  origins.insert(origins.end(), sites_.begin(), sites_.end());
  return origins;
}

bool TrustedOrigins::lists(std::string_view origin) const {
  return std::ranges::find(own_, origin) != own_.end() || std::ranges::find(sites_, origin) != sites_.end();
}

std::vector<std::string> origin_list(std::string_view comma_separated) {
  std::vector<std::string> origins;
  while (!comma_separated.empty()) {
    // For the last entry `comma` is npos, so substr takes all that is left; a blank entry, as in
    // "a,,b", does not parse and is dropped.
    const auto comma = comma_separated.find(',');
    if (auto origin = origin_of(trimmed(comma_separated.substr(0, comma))))
      origins.push_back(std::move(*origin));
    if (comma == std::string_view::npos) break;
    comma_separated.remove_prefix(comma + 1);
  }
  return origins;
}

std::vector<std::string> exact_origin_list(std::string_view comma_separated) {
  std::vector<std::string> origins;
  while (!comma_separated.empty()) {
    const auto comma = comma_separated.find(',');
    const auto entry = trimmed(comma_separated.substr(0, comma));
    // An origin as the engine writes it, nothing more: no path, no pattern, no other spelling.
    if (auto origin = origin_of(entry);
        origin && *origin == entry && entry.find('*') == std::string_view::npos)
      origins.push_back(std::move(*origin));
    if (comma == std::string_view::npos) break;
    comma_separated.remove_prefix(comma + 1);
  }
  return origins;
}

std::vector<std::string> build_site_origins() { return origin_list(build_settings::kServiceSiteOrigins); }

}  // namespace desktop
