/*
 * Checks how a certificate is acquired from the cache file and two local hosts standing for the
 * CDN and the application. Each test prepares the cache and the hosts' answers, runs the
 * acquisition, and then compares the bundle returned and, where it matters, the cache file and the
 * request counts. Tests that expect retries run it in the background and change the answers or the
 * settings meanwhile.
 */
#include "cert/acquire.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "cache_file.hpp"
#include "cert/download.hpp"
#include "log/log.hpp"
#include "support/cert_env.hpp"
#include "test_support/start.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using test_http::Reply;

// The cached and the served file come from separate issues, so the result shows which source was
// used. The order of the members matters: `env` and `dir` must exist before the initialisers that
// use them.
class AcquireTest : public ::testing::Test {
 protected:
  cert_test::CertEnv env;
  TempDir dir;
  std::filesystem::path cache = cert::cache_file_path(dir.path());
  std::string cached_file = env.bundle_file(env.issue());
  std::string served_file = env.bundle_file(env.issue());

  void offline() {
    auto settings = env.settings();
    settings.cdn_host = settings.app_host = cert_test::kUnreachableHost;
    cert::set_cert_settings(std::move(settings));
  }
  void write_cache(const std::string& bytes) const { ASSERT_TRUE(cert::detail::replace_file(cache, bytes)); }
  // Dereferences without a check, so the cache file must exist.
  std::string cached() const { return *cert::detail::read_whole_file(cache); }
};

TEST_F(AcquireTest, AValidCacheIsConfirmedByOneDownload) {
  write_cache(cached_file);
  env.hosts.publish(served_file);
  // Even with a valid cache the served bundle wins, and it replaces the cached file.
  EXPECT_EQ(sync(cert::acquire_certificate(dir.path())), *cert::decrypt_bundle(served_file));
  EXPECT_EQ(cached(), served_file);
}

TEST_F(AcquireTest, AValidCacheServesWhenTheDownloadFails) {
  write_cache(cached_file);
  // The CDN answers an error page, the application host is down.
  env.hosts.cdn().route(env.hosts.bundle_path(), Reply::text(503, "<html>busy</html>"));
  auto settings = env.settings();
  settings.app_host = cert_test::kUnreachableHost;
  cert::set_cert_settings(settings);
  // The error page does not decrypt and the other host cannot be reached, so both sides of the
  // download fail.
  EXPECT_EQ(sync(cert::acquire_certificate(dir.path())), *cert::decrypt_bundle(cached_file));
  // One request means no second round: a valid cache ends the attempt after the first failure.
  EXPECT_EQ(env.hosts.cdn().request_count(), 1u);
  EXPECT_EQ(cached(), cached_file);
}

TEST_F(AcquireTest, AnUnusableCacheIsLikeNoneAndDownloadsRetryUntilOneSucceeds) {
  // The truncated case drops 16 bytes, exactly one cipher block, so it passes the length check and
  // has to fail at the padding or in gzip.
  const std::vector<std::pair<const char*, std::optional<std::string>>> caches = {
      {"no cache file", std::nullopt},
      {"expired", env.bundle_file(env.expired())},
      {"truncated", cached_file.substr(0, cached_file.size() - 16)},
      {"under another key",
       fake_cert_host::make_bundle_file(env.bundle_text(env.issue()), fake_cert_host::TestSecret::random())},
  };
  for (const auto& [name, bytes] : caches) {
    // The previous case left a downloaded bundle here, which would count as a valid cache.
    std::filesystem::remove(cache);
    if (bytes) write_cache(*bytes);
    env.hosts.cdn().route(env.hosts.bundle_path(), Reply::text(404, "missing"));
    env.hosts.app().route(env.hosts.bundle_path(), Reply::text(404, "missing"));
    // The count runs on across the cases, so each one measures from its own start.
    const std::size_t before = env.hosts.app().request_count();
    auto acquired = start(cert::acquire_certificate(dir.path()));
    // Several failed rounds, then the bundle appears and the next round takes it.
    ASSERT_TRUE(env.hosts.app().wait_for_requests(before + 3, 20s)) << name;
    EXPECT_EQ(acquired.wait_for(0s), std::future_status::timeout) << name;
    // Only the application host gets the bundle while the CDN still answers 404, so one good
    // source must be enough.
    env.hosts.app().route(env.hosts.bundle_path(), Reply::text(200, served_file));
    ASSERT_EQ(acquired.wait_for(20s), std::future_status::ready) << name;
    EXPECT_EQ(acquired.get(), *cert::decrypt_bundle(served_file)) << name;
    EXPECT_EQ(cached(), served_file) << name;
  }
}

// With no cache, an expired bundle is returned rather than retried; the last check proves that it
// really is expired.
TEST_F(AcquireTest, AnExpiredDownloadIsUsed) {
  const std::string expired = env.bundle_file(env.expired());
  env.hosts.publish(expired);
  const auto bundle = sync(cert::acquire_certificate(dir.path()));
  EXPECT_EQ(bundle, *cert::decrypt_bundle(expired));
  EXPECT_FALSE(cert::is_certificate_valid(bundle));
}

TEST_F(AcquireTest, AMissingSecretIsReportedWithoutStopping) {
  write_cache(cached_file);
  auto settings = env.settings();
  settings.secret.reset();
  cert::set_cert_settings(settings);
  logging::CaptureForTest capture;
  auto acquired = start(cert::acquire_certificate(dir.path()));
  // Nothing decrypts, so the acquisition keeps trying.
  env.hosts.publish(served_file);
  // A second request at the same host shows that one round has failed and another has begun.
  EXPECT_TRUE(env.hosts.app().wait_for_requests(2, 20s));
  EXPECT_EQ(acquired.wait_for(0s), std::future_status::timeout);
  // Several rounds have failed by now, yet the missing secret is logged once.
  EXPECT_EQ(capture.records("cert::acquire").size(), 1u);
  // Let the acquisition end: with the secret back the next round succeeds.
  cert::set_cert_settings(env.settings());
  ASSERT_EQ(acquired.wait_for(20s), std::future_status::ready);
}

}  // namespace
