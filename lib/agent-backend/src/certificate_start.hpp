// The certificate side of the server start: the local certificate is obtained, stored in the
// backend state and made into the TLS configuration of the HTTPS servers.
#pragma once

#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "agent_backend/app_state.hpp"
#include "cert/bundle.hpp"

namespace agent_backend {

// A bundle as the backend state keeps it.
std::shared_ptr<const StoredCertificate> stored_certificate(cert::CertBundle bundle);

// Acquires the certificate (from the cache or by download, retrying until one comes), stores
// it, builds the TLS configuration and starts the HTTPS servers with it. When no configuration
// can be made of the bundle, that is logged and no HTTPS server starts. Without a bundle key
// and IV nothing is fetched and no HTTPS server starts. `state` outlives the task.
boost::asio::awaitable<void> obtain_certificate_and_serve_tls(AppState& state);

}  // namespace agent_backend
