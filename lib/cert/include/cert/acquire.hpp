// Getting the local certificate at start and renewing it while the agent runs.
#pragma once

#include <filesystem>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "cert/bundle.hpp"
#include "cert/tls_server_config.hpp"

namespace cert {

// A bundle for the HTTPS servers; returns only once it has one. A valid cached bundle is
// confirmed by one download (the download wins, the cache is the fallback); otherwise it
// downloads until a download succeeds, pausing acquire_retry_pause after each failure.
// A downloaded bundle is used as it is, even expired.
boost::asio::awaitable<CertBundle> acquire_certificate(std::filesystem::path data_dir);

// Keeps a copy of each new bundle where the rest of the agent reads it (the backend state).
using StoreCertificate = std::function<void(const CertBundle&)>;

// Runs until cancelled: waits, downloads, and on success stores the bundle and reloads `config`
// with it (new handshakes only; a failed reload keeps the running configuration and is logged).
// The wait is refresh_period while the bundle in use (`in_use` at first) is valid; while it is
// not, the wait starts at refresh_retry_first and doubles up to refresh_retry_max. A failed
// download changes nothing.
boost::asio::awaitable<void> refresh_certificate_task(std::filesystem::path cache_path,
                                                      TlsServerConfig config, CertBundle in_use,
                                                      StoreCertificate store);

}  // namespace cert
