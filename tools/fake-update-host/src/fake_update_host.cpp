/*
 * Publishes a release as two routes of one HTTPS test server: a manifest that carries the
 * package's URL and signature, and the package itself.
 */
#include "fake_update_host/fake_update_host.hpp"

#include <nlohmann/json.hpp>

namespace fake_update_host {

FakeUpdateHost::FakeUpdateHost(const test_http::TestCa& ca) : server_(ca.localhost()) {}

std::string FakeUpdateHost::host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

std::string FakeUpdateHost::manifest_path(const std::optional<std::string>& env, const std::string& target) {
  return (env ? "/" + *env : std::string()) + "/releases/" + target + "/update.json";
}

void FakeUpdateHost::publish(const Release& release) {
  // The path holds neither environment nor target, so publishing the same version again leaves the
  // later package at it for both manifests.
  const std::string package_path = "/packages/" + release.version;
  // The signature covers package, not served_package, so a download that differs does not match
  // it.
  const std::string signature =
      release.signature.value_or(base64(key_.signature_file(release.package, "version " + release.version)));
  const nlohmann::ordered_json manifest = {
      {"version", release.version},
      {"notes", release.notes},
      {"pub_date", "2026-12-01T00:00:00Z"},
      {"platforms", {{release.target, {{"url", server_.url(package_path)}, {"signature", signature}}}}},
  };
  server_.route(manifest_path(release.env, release.target), test_http::Reply::text(200, manifest.dump()));
  server_.route(package_path, test_http::Reply::bytes(release.served_package.value_or(release.package))
                                  .chunks(16 * 1024, std::chrono::milliseconds(0)));
}

}  // namespace fake_update_host
