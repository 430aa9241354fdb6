/*
 * Builds the list of origins that may read the local server's answers, and the layer that applies
 * it to each request. The list joins the server's own two addresses, the secure-vod origin and the
 * service sites. A request from another origin is not refused here: it still runs, and its answer
 * only lacks the allow headers.
 */
#include "agent_backend/cors.hpp"

#include <algorithm>
#include <optional>

#include "agent_backend/app_state.hpp"
#include "build_settings/build_settings.hpp"

namespace agent_backend {
namespace {

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";
// The origin under which the web views load media of the secure-vod scheme.
constexpr std::string_view kSecureVodOrigin = "secure-vod://localhost";

// Unset means the build's sites apply; a set but empty list means no sites at all.
std::optional<std::vector<std::string>>& test_sites() {
  static std::optional<std::vector<std::string>> sites;
  return sites;
}

std::vector<std::string> build_sites() {
  std::vector<std::string> origins;
  std::string_view sites = build_settings::kServiceSiteOrigins;
  while (!sites.empty()) {
    const auto comma = sites.find(',');
    // Empty entries are dropped: "a,,b" gives a and b.
    if (auto site = sites.substr(0, comma); !site.empty()) origins.emplace_back(site);
    // Without this stop, npos + 1 would wrap to 0, nothing would be cut off and the loop would not
    // end.
    if (comma == std::string_view::npos) break;
    sites.remove_prefix(comma + 1);
  }
  return origins;
}

}  // namespace

void use_test_site_origins(std::vector<std::string> origins) { test_sites() = std::move(origins); }

std::vector<std::string> allowed_origins_for(std::uint16_t http_port, std::uint16_t tls_port) {
  std::vector<std::string> origins{
      "http://localhost:" + std::to_string(http_port),
      "https://" + std::string(build_settings::kLocalTlsHost) + ":" + std::to_string(tls_port),
      std::string(kSecureVodOrigin),
  };
  const auto sites = test_sites() ? *test_sites() : build_sites();
  origins.insert(origins.end(), sites.begin(), sites.end());
  return origins;
}

std::vector<std::string> allowed_origins(const AppState& state) {
  return allowed_origins_for(state.http_port, state.tls_port);
}

http_server::Layer cors_layer(std::shared_ptr<const std::vector<std::string>> allowed) {
  return [allowed](http_server::Request req,
                   const http_server::Handler& next) -> boost::asio::awaitable<http_server::Response> {
    std::optional<std::string> origin;
    if (auto o = req.headers.get("origin");
        o && std::find(allowed->begin(), allowed->end(), *o) != allowed->end()) {
      origin = std::string(*o);
    }
    const bool preflight = req.method == "OPTIONS";
    std::optional<std::string> method;
    std::optional<std::string> headers;
    // Copied out now, because the request is moved into the next handler before these are used.
    if (auto m = req.headers.get("access-control-request-method")) method = std::string(*m);
    if (auto h = req.headers.get("access-control-request-headers")) headers = std::string(*h);

    // Not a conditional expression: GCC 12 mishandles temporaries around a co_await in one.
    http_server::Response res;
    // Every OPTIONS request is answered here and does not reach the routes.
    if (preflight) {
      res = http_server::Response::empty(200);
    } else {
      res = co_await next(std::move(req));
    }
    // Only an allowed origin is told it may read the answer. The mirrored method and headers
    // grant nothing without that, so every preflight gets them.
    if (origin) {
      // The one origin is named rather than "*", which browsers reject for requests with
      // credentials.
      res.headers.set("access-control-allow-origin", *origin);
      res.headers.set("access-control-allow-credentials", "true");
    }
    if (preflight && method) res.headers.set("access-control-allow-methods", *method);
    if (preflight && headers) res.headers.set("access-control-allow-headers", *headers);
    res.headers.set("vary", std::string(kVary));
    co_return res;
  };
}

}  // namespace agent_backend
