// The one list of origins the agent trusts with its windows: its own servers (scheme, host and
// exact port) and the service's sites. The command grant, the agent's own commands, open links
// and the navigation policy of every window read it; nothing compares URL prefixes or hosts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desktop {

class TrustedOrigins {
 public:
  // `own_base_urls`: the agent's servers, such as "http://localhost:5225/"; `site_origins`: the
  // service's sites, such as "https://www.service.example". Entries that are no URL or whose
  // origin is opaque are dropped.
  TrustedOrigins(const std::vector<std::string>& own_base_urls, const std::vector<std::string>& site_origins);

  // The page's origin is one of the agent's own servers.
  bool is_own(std::string_view page_url) const;
  // The page's origin is one of the service's sites.
  bool is_site(std::string_view page_url) const;
  // Either: a page any agent window may show at its top level.
  bool is_trusted(std::string_view page_url) const { return is_own(page_url) || is_site(page_url); }

  // The origins themselves ("http://localhost:5225"), in the order given.
  const std::vector<std::string>& own() const { return own_; }
  const std::vector<std::string>& sites() const { return sites_; }
  // Own ones, then the sites.
  std::vector<std::string> all() const;
  // `origin` is one of them exactly as listed ("http://localhost:5225", never a URL or another
  // spelling): for headers that name an origin, such as Origin.
  bool lists(std::string_view origin) const;

 private:
  std::vector<std::string> own_;
  std::vector<std::string> sites_;
};

// The origins of a comma-separated list ("https://a.example, https://b.example").
std::vector<std::string> origin_list(std::string_view comma_separated);

// The entries of a comma-separated list that are exact origins ("https://a.example",
// "http://b.example:8080"); anything else (a path, a pattern, upper case, a slash) is dropped.
std::vector<std::string> exact_origin_list(std::string_view comma_separated);

// The service's site origins of this build (AGENT_SERVICE_SITE_ORIGINS).
std::vector<std::string> build_site_origins();

}  // namespace desktop
