#pragma once

// The two hosts that publish the certificate bundle, on 127.0.0.1 over HTTPS with certificates
// of a test CA: first the CDN host, then the application host. Both serve the bundle path
// "/cert/{tls host}.cert.gz.enc"; everything else answers 404.
//
//   auto ca = test_http::TestCa::create();
//   fake_cert_host::FakeCertHost hosts(ca, "local.test");
//   hosts.publish(fake_cert_host::make_bundle_file(text, secret));  // on both
//   hosts.cdn().route(hosts.bundle_path(), test_http::Reply::text(404, "<html>gone</html>"));
//   ... point the agent at hosts.cdn_host() and hosts.app_host(), trusting ca.ca_file() ...

#include <string>

#include "test_http/server.hpp"
#include "test_http/test_ca.hpp"

namespace fake_cert_host {

class FakeCertHost {
 public:
  FakeCertHost(const test_http::TestCa& ca, std::string tls_host);
  FakeCertHost(const FakeCertHost&) = delete;
  FakeCertHost& operator=(const FakeCertHost&) = delete;

  // "localhost:<port>" of each host.
  std::string cdn_host() const;
  std::string app_host() const;
  // "/cert/{tls host}.cert.gz.enc".
  const std::string& bundle_path() const { return bundle_path_; }

  // Serves `bundle_file` at the bundle path on both hosts.
  void publish(const std::string& bundle_file);

  test_http::Server& cdn() { return cdn_; }
  test_http::Server& app() { return app_; }

 private:
  std::string bundle_path_;
  test_http::Server cdn_;
  test_http::Server app_;
};

}  // namespace fake_cert_host
