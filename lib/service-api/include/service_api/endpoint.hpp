// Where service API requests go: the per-process settings of the service (hosts, trust, time
// limits), discovery of the API host for an application and environment, and the HTTP clients of
// one discovery run and of one service request.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "http_client/client.hpp"
#include "service_records/item_cfg.hpp"
#include "url/url.hpp"

namespace service_api {

// The environment that applies when an item names none.
inline constexpr std::string_view kDefaultEnv = "prod";

struct ApiSettings {
  // Probed in this order; the first is the CDN-fronted host, the second the product API host.
  std::vector<std::string> candidate_hosts;
  // Used when no candidate answers (the product API host).
  std::string fallback_host;
  // Trust these authorities instead of the system store (tests only).
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds probe_timeout{5000};
  http_client::Proxy probe_proxy = http_client::Proxy::environment();
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds request_timeout{30000};
  // The key of the product API host's link requests (a secret: never logged).
  std::string api_key;

  // The values this program was built with.
  static ApiSettings from_build();
};

// The settings in force: the build's until set_api_settings replaces them.
std::shared_ptr<const ApiSettings> api_settings();
// Replaces the settings for every later request (tests point the client at a local service).
void set_api_settings(ApiSettings settings);

// The process-wide cache of discovered hosts, keyed "{env}:{appId}".
std::optional<std::string> cached_api_host(std::string_view key);
// Forgets every discovered host (tests only: the cache otherwise lives as long as the process).
void clear_api_host_cache();

// "{env}:{appId}" with the default environment applied.
std::string discovery_key(std::string_view app_id, const std::optional<std::string>& env);

// `text` percent-encoded as one path segment; "." and ".." cannot be one and fail with an
// invalid-URL error.
[[nodiscard]] std::expected<std::string, http_client::Error> path_segment(std::string_view text);

// The host text of a probe answer, checked: a DNS name or IP address with an optional port and
// nothing else (no scheme, user info, path, query or white space inside). Surrounding white space,
// which a URL parser would drop anyway, is removed. None when it is not a plain host.
std::optional<std::string> checked_api_host(std::string_view answer);

// Asks `host` which API host serves the application: GET https://{host}/{env}/app/{appId}/endpoint.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, http_client::Error>> probe_endpoint(
    const http_client::Client& probe_client, std::string host, std::optional<std::string> env,
    std::string app_id);

// "https://{host}/{env}": the discovered (or cached, or fallback) host. Never fails.
boost::asio::awaitable<std::string> api_base_url(std::string app_id, std::optional<std::string> env);

// The base URL of the identity's application and environment joined with `path` (no leading
// "/"; its segments already encoded). Fails with an invalid-URL error before anything is sent.
[[nodiscard]] boost::asio::awaitable<std::expected<url::Url, http_client::Error>> api_url(
    const service_records::DrmCfg& drm, std::string path);

// A new client for one service request or callback post: 30 s limits, no proxy.
[[nodiscard]] std::expected<http_client::Client, http_client::Error> service_http_client();

}  // namespace service_api
