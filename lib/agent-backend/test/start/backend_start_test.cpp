// The backend start in a process of its own (its servers take the fixed presence port): the data
// folder lock, the playback sessions' view of the state, and the HTTPS side coming up once the
// certificate bundle is in hand, with the host URL following it.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "agent_backend/app.hpp"
#include "build_settings/build_settings.hpp"
#include "cert/settings.hpp"
#include "content/data_dir_lock.hpp"
#include "fake_cert_host/bundle_maker.hpp"
#include "fake_cert_host/fake_cert_host.hpp"
#include "runtime/runtime.hpp"
#include "test_support/start.hpp"
#include "test_support/stop_runtime_at_exit.hpp"
#include "test_support/temp_dir.hpp"

namespace agent_backend {
namespace {

using namespace std::chrono_literals;

template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(BackendStart, LocksTheFolderAndTurnsTheHostUrlToHttpsOnceTheCertificateServes) {
  const std::string tls_host(build_settings::kLocalTlsHost);
  const auto ca = test_http::TestCa::create();
  const auto secret = fake_cert_host::TestSecret::random();
  fake_cert_host::FakeCertHost hosts(ca, tls_host);
  hosts.cdn().route(hosts.bundle_path(), test_http::Reply::text(404, "not yet"));
  hosts.app().route(hosts.bundle_path(), test_http::Reply::text(404, "not yet"));
  auto settings = cert::CertSettings::from_build();
  settings.secret = cert::BundleSecret::from_hex(secret.key_hex(), secret.iv_hex());
  settings.cdn_host = hosts.cdn_host();
  settings.app_host = hosts.app_host();
  settings.ca_file = ca.ca_file();
  settings.acquire_retry_pause = 20ms;
  cert::set_cert_settings(settings);

  TempDir dir;
  const auto data_dir = dir / "data";
  const auto started = sync(start_backend("token", data_dir, AssetLookup{}));
  ASSERT_TRUE(started.has_value());
  auto& state = **started;

  // The folder is held: another claim on it is refused, and a second start stops before init.
  const auto other = content::DataDirLock::acquire(data_dir);
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().is<content::DataDirLockError::InUse>());
  const auto again = sync(start_backend("token-2", data_dir, AssetLookup{}));
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().to_string().find("is in use by another agent process"), std::string::npos);

  const auto context = state.playback->backend();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->http_port(), state.http_port);
  EXPECT_EQ(context->logs_dir(), data_dir / "logs");
  EXPECT_EQ(context->content(), state.content_manager);

  // Downloads keep failing: the plain URL is offered.
  ASSERT_TRUE(hosts.app().wait_for_requests(3, 30s));
  EXPECT_FALSE(state.certificate_valid());
  EXPECT_EQ(state.host_url(), state.localhost_http_url());
  EXPECT_EQ(context->host_url().href(), state.localhost_http_url());

  const auto leaf = ca.issue({.dns_names = {tls_host}, .ip_addresses = {"127.0.0.1"}});
  hosts.publish(fake_cert_host::make_bundle_file(leaf.leaf_pem + ca.ca_cert_pem() + leaf.key_pem, secret));
  EXPECT_TRUE(eventually([&] { return state.host_url() == state.tls_host_url(); }));
  EXPECT_TRUE(state.certificate_valid());
  EXPECT_EQ(context->host_url().href(), state.tls_host_url());

  sync(stop_servers(*started));
}

}  // namespace
}  // namespace agent_backend
