// Reads arbitrary bytes as a deep link and runs everything a link reaches: the plan, the
// signature check, the resolution targets and requests, and the navigation texts. Checks that
// sizes stay finite and bounded, that requests keep their host, and that the navigation search
// is made only of encoded pairs.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "deep_links/handler.hpp"
#include "deep_links/link.hpp"
#include "deep_links/navigation.hpp"
#include "deep_links/resolution.hpp"
#include "deep_links/signature.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool search_is_encoded(std::string_view search) {
  if (search.empty() || search.front() != '?') return false;
  for (const char c : search.substr(1)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '&' || c == '=';
    if (!plain) return false;
  }
  return true;
}

void check_plan(const deep_links::LinkPlan& plan) {
  if (plan.window_size) {
    const auto [w, h] = *plan.window_size;
    require(std::isfinite(w) && std::isfinite(h));
    require(w >= deep_links::kMinWidth && w <= deep_links::kMaxWidth);
    require(h >= deep_links::kMinHeight && h <= deep_links::kMaxHeight);
  }
  (void)deep_links::signed_text(plan.link);
  (void)deep_links::sign_link_check(plan.link, std::chrono::system_clock::now());
  std::vector<url::Url> urls;
  for (const auto& target : deep_links::resolution_targets(plan.link)) {
    if (const auto* u = std::get_if<url::Url>(&target)) {
      urls.push_back(*u);
    } else {
      const auto& code = std::get<deep_links::LinkCode>(target).code;
      const auto request = deep_links::link_resolution_url("api.fuzz.test", plan.environment, code);
      require(request.has_value() && request->hostname() == "api.fuzz.test" &&
              !request->query().has_value() && !request->fragment().has_value());
    }
  }
  const auto search = deep_links::navigation_search(plan.pairs, urls);
  require(search_is_encoded(search));
  const auto request = deep_links::navigate_download(urls, plan.pairs);
  (void)deep_links::navigation_script(request, "http://localhost:1");
  const std::string own[] = {"http://localhost:1"};
  const std::string sites[] = {"https://site.fuzz.test"};
  if (const auto target = deep_links::open_link_target(plan.query, {own, sites})) {
    const auto& page = target->url;
    if (target->place == deep_links::OpenPlace::kWindow) {
      require(page.origin() == sites[0] || (page.origin() == own[0] && deep_links::is_ui_page(page)));
    } else {
      require((page.scheme() == "https" || page.scheme() == "http") && page.origin() != sites[0] &&
              page.origin() != own[0]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto plan = deep_links::plan_deep_link(bytes, "app.fuzz.test")) check_plan(*plan);
  // The same bytes as the query of an accepted link.
  const auto link = "x-vantelo-agent://app.fuzz.test/stream?" + std::string(bytes);
  if (auto plan = deep_links::plan_deep_link(link, "app.fuzz.test")) check_plan(*plan);
  (void)deep_links::links_from_event_payload(bytes);
  return 0;
}
