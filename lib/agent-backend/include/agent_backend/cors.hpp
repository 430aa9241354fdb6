#pragma once

// The CORS layer of the local server: an allow-listed origin is echoed with credentials,
// preflights mirror the requested method and headers, and every answer carries the vary line.
// OPTIONS is answered by the layer itself.

#include <memory>
#include <string>
#include <vector>

#include "http_server/response.hpp"

namespace agent_backend {

class AppState;

// The local server's own base URLs, the secure-vod origin of the web views and the service's
// site origins (a build setting).
std::vector<std::string> allowed_origins(const AppState& state);

// The same list for given ports (for tests and the state above).
std::vector<std::string> allowed_origins_for(std::uint16_t http_port, std::uint16_t tls_port);

// Test builds: the origins that stand for the service's sites in place of the build's, set
// before the servers start.
void use_test_site_origins(std::vector<std::string> origins);

http_server::Layer cors_layer(std::shared_ptr<const std::vector<std::string>> allowed);

}  // namespace agent_backend
