/*
 * Runs the certificate refresh as a background task with periods of milliseconds and watches what
 * it changes: the stored bundles, the live TLS configuration, the cache file and the log. Timing
 * and routes are set before the task starts. The test then waits for a visible effect instead of
 * sleeping for a fixed time, and aborts the task before comparing the stored bundles and the
 * cache, so that no further round changes them. StoredBundles carries the bundles from the task to
 * the test thread under a mutex.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "cache_file.hpp"
#include "cert/acquire.hpp"
#include "cert/download.hpp"
#include "log/log.hpp"
#include "refresh_schedule.hpp"
#include "runtime/runtime.hpp"
#include "support/cert_env.hpp"
#include "support/tls_peer.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using test_http::Reply;

// The bundles the refresh stored, for the test thread to wait on.
class StoredBundles {
 public:
  // The callback keeps a pointer to this object, so the object must outlive the task that calls
  // it.
  cert::StoreCertificate hook() {
    return [this](const cert::CertBundle& bundle) {
      std::lock_guard lock(mutex_);
      bundles_.push_back(bundle);
      changed_.notify_all();
    };
  }
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The count is tested before waiting, so a bundle stored earlier is not missed. It asks for at
    // least count, because with a short period more rounds may already have stored theirs.
    return changed_.wait_for(lock, timeout, [&] { return bundles_.size() >= count; });
  }
  // Returns a copy made under the lock, so the caller can read it while the task goes on adding.
  std::vector<cert::CertBundle> all() {
    std::lock_guard lock(mutex_);
    return bundles_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<cert::CertBundle> bundles_;
};

// Polls `condition` until it holds; false when `timeout` passes first.
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = 20s) {
  // The steady clock keeps the deadline right when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Both identities come from the same CA, so a client accepts either one and the leaf certificate
// tells which is in use.
class RefreshTest : public ::testing::Test {
 protected:
  cert_test::CertEnv env;
  TempDir dir;
  std::filesystem::path cache = cert::cache_file_path(dir.path());
  test_http::TlsIdentity first = env.issue();
  test_http::TlsIdentity second = env.issue();
  StoredBundles stored;

  cert::TlsServerConfig config_of(const cert::CertBundle& bundle) {
    // Dereferences the result of build, so this suits only bundles whose key fits the certificate.
    return *cert::TlsServerConfig::build(cert::certs_pem(bundle), cert::key_pem(bundle));
  }
  void set_timing(std::chrono::milliseconds period, std::chrono::milliseconds retry_first = 10s) {
    auto settings = env.settings();
    settings.refresh_period = period;
    settings.refresh_retry_first = retry_first;
    cert::set_cert_settings(settings);
  }
  // The task gets its own copy of the configuration. Copies share the current context, which is
  // how a test sees the swap through the object it kept.
  runtime::JoinHandle<void> start_refresh(cert::TlsServerConfig config, cert::CertBundle in_use) {
    return runtime::spawn(
        cert::refresh_certificate_task(cache, std::move(config), std::move(in_use), stored.hook()));
  }
  cert_test::TlsClient connect(const cert_test::TlsAcceptor& acceptor) const {
    return cert_test::TlsClient(acceptor.port(), cert_test::kTlsHost, env.ca.ca_file());
  }
};

TEST(RefreshScheduleTest, WaitsAPeriodWhileValidAndBacksOffWhileNot) {
  cert::CertSettings settings;
  settings.refresh_period = 24h;
  settings.refresh_retry_first = 10s;
  settings.refresh_retry_max = 1h;
  cert::detail::RefreshSchedule schedule(settings);
  // While the bundle is not valid the wait doubles from 10s up to 2560s; the next step would be
  // 5120s and is held at the maximum of one hour. One valid step brings back the full period and
  // resets the next retry to 10s.
  const std::vector<std::pair<bool, std::chrono::steady_clock::duration>> steps = {
      {true, 24h},   {false, 10s},   {false, 20s},   {false, 40s}, {false, 80s}, {false, 160s}, {false, 320s},
      {false, 640s}, {false, 1280s}, {false, 2560s}, {false, 1h},  {false, 1h},  {true, 24h},   {false, 10s},
  };
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(schedule.next_wait(steps[i].first), steps[i].second) << "step " << i;
  // With a period shorter than the first retry, the retry waits only the period: 5s instead of
  // 10s.
  settings.refresh_period = 5s;
  cert::detail::RefreshSchedule short_period(settings);
  EXPECT_EQ(short_period.next_wait(false), 5s);
}

TEST_F(RefreshTest, NewConnectionsGetTheNewCertificateWhileOpenOnesGoOn) {
  set_timing(50ms);
  auto config = config_of(env.bundle(first));
  cert_test::TlsAcceptor acceptor(config);
  auto before = connect(acceptor);
  ASSERT_EQ(before.get("/a").body, "ok 1");

  const std::string file = env.bundle_file(second);
  env.hosts.publish(file);
  // Taken before the task starts; taken later, it might already be the new context and the wait
  // for a change could miss the swap.
  const auto context = config.current();
  auto task = start_refresh(config, env.bundle(first));
  // The bundle is stored first, then the configuration swapped.
  ASSERT_TRUE(stored.wait_for(1, 20s));
  // Waiting for the stored bundle is not enough: a client connecting between the store and the
  // swap would still be given the old certificate.
  ASSERT_TRUE(eventually([&] { return config.current() != context; }));
  task.abort();

  EXPECT_EQ(stored.all().at(0), *cert::decrypt_bundle(file));
  // The cache holds the encrypted file as it was received, not the decrypted text.
  EXPECT_EQ(*cert::detail::read_whole_file(cache), file);
  auto after = connect(acceptor);
  EXPECT_EQ(after.peer_chain().at(0), second.leaf_pem);
  // The connection made before the swap still talks, with the certificate it began with.
  EXPECT_EQ(before.get("/b").body, "ok 2");
  EXPECT_EQ(before.peer_chain().at(0), first.leaf_pem);
}

TEST_F(RefreshTest, AFailedDownloadChangesNothing) {
  set_timing(20ms);
  auto config = config_of(env.bundle(first));
  const auto context = config.current();
  env.hosts.cdn().route(env.hosts.bundle_path(), Reply::text(500, "oops"));
  env.hosts.app().route(env.hosts.bundle_path(), Reply::text(500, "oops"));
  auto task = start_refresh(config, env.bundle(first));
  // The third request shows that the task outlived earlier failures and kept trying, so the checks
  // below cover more than a first attempt.
  ASSERT_TRUE(env.hosts.app().wait_for_requests(3, 20s));
  task.abort();
  EXPECT_TRUE(stored.all().empty());
  EXPECT_EQ(config.current(), context);
  EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(RefreshTest, AnExpiredBundleIsReplacedWithoutWaitingAPeriod) {
  // The period is far away; only the short retry for an expired bundle can bring the new one.
  set_timing(std::chrono::duration_cast<std::chrono::milliseconds>(24h), 20ms);
  const auto expired = env.bundle(env.expired());
  env.hosts.cdn().route(env.hosts.bundle_path(), Reply::text(404, "not yet"));
  env.hosts.app().route(env.hosts.bundle_path(), Reply::text(404, "not yet"));
  auto task = start_refresh(config_of(expired), expired);
  // A second request means the short retry has run once without success. The good bundle is
  // published only then, so it can arrive only through a later retry.
  ASSERT_TRUE(env.hosts.app().wait_for_requests(2, 20s));
  env.hosts.publish(env.bundle_file(second));
  ASSERT_TRUE(stored.wait_for(1, 20s));
  task.abort();
  EXPECT_TRUE(cert::is_certificate_valid(stored.all().at(0)));
}

TEST_F(RefreshTest, AFailedReloadIsLoggedWithoutSecretsAndTheBundleStaysStored) {
  set_timing(20ms);
  // Has to exist before the task starts, so that everything the task logs is captured.
  logging::CaptureForTest capture;
  auto config = config_of(env.bundle(first));
  const auto context = config.current();
  // A bundle without a key that fits: it decrypts, but no configuration can be made of it.
  const auto unusable = env.encrypt(second.leaf_pem + first.key_pem);
  env.hosts.publish(unusable);
  auto task = start_refresh(config, env.bundle(first));
  ASSERT_TRUE(stored.wait_for(1, 20s));
  // The bundle is stored before the configuration is built, so the error record may come a little
  // later than the stored bundle.
  ASSERT_TRUE(eventually([&] { return !capture.records("cert::refresh", logging::Level::Error).empty(); }));
  task.abort();
  EXPECT_EQ(stored.all().at(0), *cert::decrypt_bundle(unusable));
  EXPECT_EQ(config.current(), context);

  const auto records = capture.records("cert::refresh", logging::Level::Error);
  // Every round fails alike and may add a record, so only the first is examined.
  EXPECT_EQ(records[0].field("e"), "NoPrivateKey");
  // Nothing logged by anyone holds the bundle key, its IV or a private key.
  const auto key_body = first.key_pem.substr(first.key_pem.find('\n') + 1, 40);
  // Goes through the records of all sources, not only the refresh. The message and the fields are
  // joined so that a secret is found in either. For the private key, the 40 characters after its
  // BEGIN line serve as the sample to look for.
  for (const auto& record : capture.records()) {
    std::string line = record.message;
    for (const auto& field : record.fields) line += " " + field.name + "=" + field.value;
    for (const std::string& secret : {env.secret.key_hex(), env.secret.iv_hex(), key_body})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

}  // namespace
