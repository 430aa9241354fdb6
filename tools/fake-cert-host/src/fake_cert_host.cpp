/*
 * Runs two HTTPS servers that hand out the same bundle at one path, each reachable under its own
 * port.
 */
#include "fake_cert_host/fake_cert_host.hpp"

namespace fake_cert_host {

// The servers' certificates are for localhost, matching the names cdn_host and app_host return;
// tls_host only shapes the path.
FakeCertHost::FakeCertHost(const test_http::TestCa& ca, std::string tls_host)
    : bundle_path_("/cert/" + tls_host + ".cert.gz.enc"), cdn_(ca.localhost()), app_(ca.localhost()) {}

std::string FakeCertHost::cdn_host() const { return "localhost:" + std::to_string(cdn_.port()); }
std::string FakeCertHost::app_host() const { return "localhost:" + std::to_string(app_.port()); }

void FakeCertHost::publish(const std::string& bundle_file) {
  cdn_.route(bundle_path_,
             test_http::Reply::text(200, bundle_file).header("content-type", "application/octet-stream"));
  app_.route(bundle_path_,
             test_http::Reply::text(200, bundle_file).header("content-type", "application/octet-stream"));
}

}  // namespace fake_cert_host
