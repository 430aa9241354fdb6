/*
 * Applies the environment's test settings in builds with AGENT_TEST_SETTINGS; elsewhere both
 * public functions do nothing. The site origins go in first, then the loopback ports, then the
 * service host, and the first bad value ends the sequence. The CA variable is read only when a
 * service host is set.
 */
#include "dev_settings/test_service_settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "agent_backend/cors.hpp"
#include "agent_backend/upstream_filter.hpp"
#include "service_api/endpoint.hpp"
#include "webview/trusted_origins.hpp"

namespace desktop {
namespace {

[[maybe_unused]] bool is_loopback_host(std::string_view host) {
  // "[::1]" and "[::1]:8080" pass, "[::1]x" does not. The brackets need this case of their own
  // because the cut at the first colon below would leave just "[".
  if (host.starts_with("[::1]")) return host.size() == 5 || host[5] == ':';
  const auto name = host.substr(0, host.find(':'));
  return name == "localhost" || name == "127.0.0.1";
}

}  // namespace

std::optional<std::vector<std::string>> test_site_origins() {
#if AGENT_TEST_SETTINGS
  if (const char* sites = std::getenv("VANTELO_TEST_SITE_ORIGINS"); sites != nullptr && *sites != '\0')
    return origin_list(sites);
#endif
  return std::nullopt;
}

std::expected<void, std::string> apply_test_service_settings() {
#if AGENT_TEST_SETTINGS
  if (auto sites = test_site_origins()) agent_backend::use_test_site_origins(std::move(*sites));
  if (const char* loopback = std::getenv("VANTELO_TEST_PROXY_LOOPBACK");
      loopback != nullptr && *loopback != '\0') {
    auto allowed = agent_backend::parse_loopback_upstreams(loopback);
    if (!allowed) return std::unexpected("VANTELO_TEST_PROXY_LOOPBACK: neither \"any\" nor a list of ports");
    agent_backend::allow_loopback_upstreams(std::move(*allowed));
  }
  const char* host = std::getenv("VANTELO_TEST_SERVICE_HOST");
  if (host == nullptr || *host == '\0') return {};
  const auto checked = service_api::checked_api_host(host);
  // The host must already be spelled as checked_api_host returns it, so a value it would rewrite
  // is refused.
  if (!checked || *checked != host || !is_loopback_host(*checked))
    return std::unexpected("VANTELO_TEST_SERVICE_HOST: not a loopback host");

  auto settings = service_api::ApiSettings::from_build();
  // Candidate and fallback are the same host, which leaves no other host in these two fields.
  settings.candidate_hosts = {*checked};
  settings.fallback_host = *checked;
  settings.probe_proxy = http_client::Proxy::off();
  if (const char* ca = std::getenv("VANTELO_TEST_SERVICE_CA"); ca != nullptr && *ca != '\0') {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(ca, ignored))
      return std::unexpected("VANTELO_TEST_SERVICE_CA: not a regular file");
    settings.ca_file = std::filesystem::path(ca);
  }
  service_api::set_api_settings(std::move(settings));
#endif
  return {};
}

}  // namespace desktop
