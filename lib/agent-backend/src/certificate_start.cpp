/*
 * Takes the start of HTTPS from the check for a bundle key, through the wait for a certificate, to
 * the call that starts the servers. The certificate is in the state before those servers start,
 * since host_url() gives out the HTTPS address only when the server is up and the certificate is
 * valid.
 */
#include "certificate_start.hpp"

#include "agent_backend/app.hpp"
#include "cert/acquire.hpp"
#include "cert/settings.hpp"
#include "cert/tls_server_config.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"

namespace agent_backend {
namespace {

class BundleCertificate final : public StoredCertificate {
 public:
  explicit BundleCertificate(cert::CertBundle bundle) : bundle_(std::move(bundle)) {}
  // Asked again at each call, so host_url() goes back to the plain HTTP address once the
  // certificate is no longer valid.
  bool valid_now() const override { return cert::is_certificate_valid(bundle_); }

 private:
  cert::CertBundle bundle_;
};

}  // namespace

std::shared_ptr<const StoredCertificate> stored_certificate(cert::CertBundle bundle) {
  return std::make_shared<BundleCertificate>(std::move(bundle));
}

boost::asio::awaitable<void> obtain_certificate_and_serve_tls(AppState& state) {
  // A build without the bundle key and IV can decrypt no bundle: fetching would only knock on
  // the bundle hosts every few seconds for ever.
  if (!cert::cert_settings()->secret) {
    AGENT_LOG_INFO("agent_backend::app", "no certificate bundle key in this build; HTTPS stays off");
    co_return;
  }
  cert::CertBundle bundle = co_await cert::acquire_certificate(state.data_dir);
  // A copy, since the PEM data and the server start below still need the bundle.
  state.set_certificate(stored_certificate(bundle));
  auto build = [certs = cert::certs_pem(bundle), key = cert::key_pem(bundle)] {
    return cert::TlsServerConfig::build(certs, key);
  };
  auto config = co_await runtime::spawn_blocking(std::move(build));
  if (!config) {
    AGENT_LOG_ERROR("agent_backend::app", "", logging::debug_field("e", config.error()));
    co_return;
  }
  start_tls_servers(state, std::move(*config), std::move(bundle));
}

}  // namespace agent_backend
