/*
 * Downloads bundles from two fake hosts and checks which answer wins, what lands in the cache file
 * and what a failure leaves behind. A test first sets the routes and, where needed, the library's
 * settings, then runs the download to its end with sync and compares the result and the cache with
 * the bytes the hosts served. The settings are shared by the whole library, so they have to be in
 * place before the download starts.
 */
#include "cert/download.hpp"

#include <chrono>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "base/openssl_ptr.hpp"
#include "cache_file.hpp"
#include "support/cert_env.hpp"
#include "test_support/start.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using test_http::Reply;

// Whether `file` decrypts under `secret` with PKCS#7 padding that checks out.
bool padding_checks_out(const std::string& file, const fake_cert_host::TestSecret& secret) {
  base::ssl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // Decryption may write up to one block more than it was given, hence the 16 spare bytes.
  std::string out(file.size() + 16, '\0');
  int n = 0;
  // The steps must run in this order, and && stops at the first failure. The update step leaves in
  // n the number of bytes written, which is where the final step continues; the final step is the
  // one that checks the padding.
  return EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                            reinterpret_cast<const unsigned char*>(secret.key.data()),
                            reinterpret_cast<const unsigned char*>(secret.iv.data())) == 1 &&
         EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                           reinterpret_cast<const unsigned char*>(file.data()),
                           static_cast<int>(file.size())) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &n) == 1;
}

// `text` as a bundle file under another key, one whose result under the test's key has padding
// that does not check out. That is so for about 255 of 256 keys; under the others the padding
// happens to check out and the gzip layer is the first to fail.
std::string under_another_key(const cert_test::CertEnv& env, std::string_view text) {
  // Nearly always ends in the first round, since a random key passes the padding check only about
  // once in 256 times.
  for (;;) {
    std::string file = fake_cert_host::make_bundle_file(text, fake_cert_host::TestSecret::random());
    if (!padding_checks_out(file, env.secret)) return file;
  }
}

// Declaration order matters here too: cache is computed from dir, so dir must come first.
class DownloadTest : public ::testing::Test {
 protected:
  cert_test::CertEnv env;
  TempDir dir;
  std::filesystem::path cache = cert::cache_file_path(dir.path());

  // Starts again from the environment's settings, so a timeout or other value a test changed
  // earlier is lost.
  void point_at(std::string cdn, std::string app) {
    auto settings = env.settings();
    settings.cdn_host = std::move(cdn);
    settings.app_host = std::move(app);
    cert::set_cert_settings(std::move(settings));
  }
  // Dereferences the result without a check, so the cache file must exist when this is called.
  std::string cached() const { return *cert::detail::read_whole_file(cache); }
  void write_cache(const std::string& bytes) const { ASSERT_TRUE(cert::detail::replace_file(cache, bytes)); }
  // Lists the whole folder, so a temporary file left behind by the cache write would show up next
  // to the cache file.
  std::vector<std::string> files_beside_cache() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cache.parent_path()))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(DownloadTest, UrlsNameTheTlsHostOnBothHostsInOrder) {
  const auto urls = cert::bundle_urls();
  EXPECT_EQ(urls[0], "https://" + env.hosts.cdn_host() + "/cert/local.agent.test.cert.gz.enc");
  EXPECT_EQ(urls[1], "https://" + env.hosts.app_host() + "/cert/local.agent.test.cert.gz.enc");
  EXPECT_EQ(cache, dir.path() / "cache" / "ctf");
}

TEST_F(DownloadTest, AnErrorPageLosesToTheOtherHostsBundleWhichIsCached) {
  const std::string file = env.bundle_file(env.issue());
  env.hosts.cdn().route(env.hosts.bundle_path(), Reply::text(404, "<html>Not Found</html>"));
  env.hosts.app().route(env.hosts.bundle_path(), Reply::text(200, file));
  const auto bundle = sync(cert::download_certificate(cache));
  ASSERT_TRUE(bundle) << bundle.error().debug();
  EXPECT_EQ(*bundle, *cert::decrypt_bundle(file));
  // The cache folder was made, and holds the received bytes and nothing else.
  EXPECT_EQ(cached(), file);
  EXPECT_EQ(files_beside_cache(), std::vector<std::string>{"ctf"});
  // The host that lost was asked exactly once: an error page is not retried within a download.
  EXPECT_EQ(env.hosts.cdn().request_count(), 1u);
}

TEST_F(DownloadTest, AQuickAnswerDoesNotWaitForAHangingHost) {
  // Were the hanging fetch not cancelled, the download would wait for its ten minutes.
  auto settings = env.settings();
  // Long enough that the timeout cannot be what ends the hanging request.
  settings.request_timeout = 10min;
  cert::set_cert_settings(settings);
  const std::string file = env.bundle_file(env.issue());
  env.hosts.cdn().route(env.hosts.bundle_path(), Reply::text(200, file).delay_head(10min));
  // The quick host answers once the hanging one has been asked.
  auto& cdn = env.hosts.cdn();
  // Without this wait the quick host could win before the other was asked at all; the request
  // count below could then be 0 and no cancellation would have been exercised.
  env.hosts.app().route(env.hosts.bundle_path(), [&cdn, file](const test_http::RecordedRequest&) {
    cdn.wait_for_requests(1, 60s);
    return Reply::text(200, file);
  });
  const auto bundle = sync(cert::download_certificate(cache));
  ASSERT_TRUE(bundle) << bundle.error().debug();
  EXPECT_EQ(cdn.request_count(), 1u);
}

TEST_F(DownloadTest, FailuresLeaveTheCacheAsItWas) {
  const std::string old_file = env.bundle_file(env.issue());
  write_cache(old_file);
  struct Case {
    const char* name;
    std::optional<Reply> cdn, app;  // none: unreachable
    cert_test::CertErrorKind kind;
  };
  // An empty body with status 200 counts as fetched and fails only at decryption, while a body cut
  // short is a fetch error. The file under another key is chosen to fail at the padding; a random
  // one would now and then get as far as gzip and give an Io error instead.
  const std::vector<Case> cases = {
      {"both unreachable", std::nullopt, std::nullopt, cert_test::kFetch},
      {"empty bodies", Reply::text(200, ""), Reply::text(200, ""), cert_test::kDecrypt},
      {"cut body and unreachable", Reply::text(200, old_file).cut(10), std::nullopt, cert_test::kFetch},
      {"under another key", Reply::text(200, under_another_key(env, env.bundle_text(env.issue()))),
       std::nullopt, cert_test::kDecrypt},
  };
  for (const auto& c : cases) {
    // Routes stay set from one case to the next. That does no harm, because a host without a reply
    // in this case is replaced by the unreachable address below.
    if (c.cdn) env.hosts.cdn().route(env.hosts.bundle_path(), *c.cdn);
    if (c.app) env.hosts.app().route(env.hosts.bundle_path(), *c.app);
    point_at(c.cdn ? env.hosts.cdn_host() : cert_test::kUnreachableHost,
             c.app ? env.hosts.app_host() : cert_test::kUnreachableHost);
    const auto bundle = sync(cert::download_certificate(cache));
    ASSERT_FALSE(bundle) << c.name;
    EXPECT_TRUE((bundle.error().*c.kind)()) << c.name << ": " << bundle.error().debug();
    // The old file is written once, before the loop, so a case that altered the cache would make
    // the later ones fail as well.
    EXPECT_EQ(cached(), old_file) << c.name;
  }
}

// The download does not judge validity dates: an expired bundle is returned and cached, and the
// caller has to check it.
TEST_F(DownloadTest, AnExpiredBundleIsASuccess) {
  const std::string file = env.bundle_file(env.expired());
  env.hosts.publish(file);
  const auto bundle = sync(cert::download_certificate(cache));
  ASSERT_TRUE(bundle);
  EXPECT_FALSE(cert::is_certificate_valid(*bundle));
  EXPECT_EQ(cached(), file);
}

TEST_F(DownloadTest, ABundleIsReturnedWhereNothingIsCached) {
  const std::string file = env.bundle_file(env.issue());
  env.hosts.publish(file);
  // No cache path: nothing is written anywhere.
  ASSERT_TRUE(sync(cert::download_certificate(std::nullopt)));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A file named "cache" stands where the folder should be.
  std::ofstream(dir / "cache") << "in the way";
  // The cache folder cannot be created here, yet the download succeeds: failing to write the cache
  // does not cost the caller the bundle.
  ASSERT_TRUE(sync(cert::download_certificate(cache)));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cache"));
}

}  // namespace
