/*
 * Builds the navigation requests for the main window and the script that performs them. A request
 * gets a command path and a search string made of the link's pairs followed by the resolved URLs.
 * The script hands its parts to the page's own navigation function if there is one, and otherwise
 * loads the joined address.
 */
#include "deep_links/navigation.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace deep_links {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works byte by byte, so a UTF-8 letter becomes several escapes. A space becomes "%20", never "+",
// and "%" is itself escaped: "%20" in a URL ends up as "%2520".
void encode_to(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : bytes) {
    // Where char is signed, a byte such as 0xE2 is negative and would give a negative index into
    // kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

void append_pair(std::string& out, std::string_view key, std::string_view value) {
  // The text starts as "?", so a length of 1 means that no pair has been written yet.
  if (out.size() > 1) out += '&';
  encode_to(out, key);
  out += '=';
  encode_to(out, value);
}

NavigationRequest request_for(std::string_view pathname, const LinkPairs& pairs,
                              std::span<const url::Url> urls) {
  return {std::string(pathname), navigation_search(pairs, urls), std::nullopt};
}

// A JSON string literal (ASCII only, so no line separator can end a script line); absent texts
// become `undefined`.
std::string script_value(const std::optional<std::string>& text) {
  if (!text) return "undefined";
  // With the replace handler, broken UTF-8 becomes a replacement character; the default handler
  // would throw.
  return nlohmann::json(*text).dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

void append_part(std::string& out, char mark, const std::optional<std::string>& part) {
  if (!part) return;
  // The mark is added only when missing, so "?a=1" and "a=1" join alike. An empty part leaves the
  // bare mark; it is tested first because front() needs a character.
  if (part->empty() || part->front() != mark) out += mark;
  out += *part;
}

}  // namespace

std::string navigation_search(const LinkPairs& pairs, std::span<const url::Url> urls) {
  std::string search = "?";
  for (const auto& [key, value] : pairs) append_pair(search, key, value);
  for (const auto& url : urls) append_pair(search, "url", url.href());
  return search;
}

NavigationRequest navigate_streaming(const url::Url& url, const LinkPairs& pairs) {
  return request_for("/command/streaming", pairs, std::span(&url, 1));
}

NavigationRequest navigate_download(std::span<const url::Url> urls, const LinkPairs& pairs) {
  return request_for("/command/download", pairs, urls);
}

NavigationRequest navigate_open(const url::Url& url, const LinkPairs& pairs) {
  return request_for("/command/open", pairs, std::span(&url, 1));
}

std::string navigation_path_text(const NavigationRequest& request) {
  std::string path = request.pathname.value_or("/");
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  append_part(path, '?', request.search);
  append_part(path, '#', request.hash);
  return path;
}

std::string navigation_script(const NavigationRequest& request, std::string_view base_url) {
  const std::optional<std::string> base(base_url);
  const std::optional<std::string> target(std::string(base_url) + navigation_path_text(request));
  // Doubled braces are fmt's escape for single ones. A pushState that throws is swallowed so that
  // location.replace still runs. Values enter through script_value, quotes included, so the
  // placeholders have none of their own.
  return fmt::format(
      "(function () {{\n"
      "  if (typeof window.requestNavigate === 'function') {{\n"
      "    window.requestNavigate({{ pathname: {}, search: {}, hash: {} }});\n"
      "    return;\n"
      "  }}\n"
      "  try {{ window.history.pushState({{}}, null, {}); }} catch (e) {{}}\n"
      "  window.location.replace({});\n"
      "}})();",
      script_value(request.pathname), script_value(request.search), script_value(request.hash),
      script_value(base), script_value(target));
}

}  // namespace deep_links
