// The whole road of an update against a real HTTPS host: manifest, package download with
// progress, verification and replacement of the program.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <runtime/runtime.hpp>
#include <test_http/server.hpp>
#include <test_http/test_ca.hpp>
#include <test_support/temp_dir.hpp>

#include "support/signing_key.hpp"
#include "updater/fetch.hpp"
#include "updater/install.hpp"

namespace updater {
namespace {

using test_keys::base64;
using test_keys::SigningKey;
using test_keys::read_file;

// Joins a local HTTPS host, a client that trusts its test authority, and a signing key. Each test
// publishes a manifest with serve_release() and adds its own /pkg route where it needs one.
class UpdateHost : public ::testing::Test {
 protected:
  // The manifest points at /pkg on this same server. The signature goes in as given, so a test can
  // publish one that does not fit the package.
  void serve_release(std::string version, std::string signature_b64) {
    server_.route("/stage/releases/linux-x86_64/update.json",
                  test_http::Reply::text(200, R"({"version":")" + version + R"(","platforms":{"linux-x86_64":)"
                                                  R"({"url":")" + server_.url("/pkg") +
                                                  R"(","signature":")" + signature_b64 + R"("}}})"));
  }
  std::string manifest() {
    return std::string(manifest_url(settings_, "stage").value().href());
  }
  std::expected<std::optional<Release>, std::string> check() {
    return runtime::block_on(fetch_update(client_, manifest(), settings_));
  }

  // Declaration order matters from here on: the server and client are built from ca_, settings_
  // needs the server's port, and program_ lies under dir_.
  test_http::TestCa ca_ = test_http::TestCa::create();
  test_http::Server server_{ca_.localhost()};
  http_client::Client client_ = http_client::Client::create({.ca_file = ca_.ca_file()}).value();
  // The running version is 1.0.35, which the versions published by the tests are compared with.
  UpdateSettings settings_{"127.0.0.1:" + std::to_string(server_.port()), "1.0.35", "linux-x86_64"};
  SigningKey key_{"\x11\x22\x33\x44\x55\x66\x77\x88"};
  TempDir dir_;
  std::filesystem::path program_ = dir_.path() / "Vantelo";
  // 300 KiB sent in 64 KiB chunks makes four full pieces and one of 44 KiB, enough for progress to
  // be reported more than once.
  std::string package_ = std::string(300 * 1024, 'p');
};

TEST_F(UpdateHost, NewerReleaseIsDownloadedVerifiedAndInstalled) {
  std::ofstream(program_) << "old";
  serve_release("1.0.36", base64(key_.signature_file(package_, "1.0.36")));
  server_.route("/pkg", test_http::Reply::bytes(package_).chunks(64 * 1024, std::chrono::milliseconds(1)));

  const auto release = check();
  ASSERT_TRUE(release.has_value()) << release.error();
  ASSERT_TRUE(release->has_value());
  EXPECT_EQ(server_.requests().at(0).path, "/stage/releases/linux-x86_64/update.json");

  std::vector<std::uint64_t> progress;
  const auto bytes = runtime::block_on(download_package(
      client_, (*release)->url, [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        EXPECT_EQ(total, package_.size());
        progress.push_back(done);
      }));
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  // Only a lower bound, since the client may receive several chunks as one piece; the last report
  // must still equal the full size.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), package_.size());

  const auto installed = install_package(program_, *bytes, (*release)->signature, key_.public_key_file());
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(read_file(program_), package_);
}

// Build metadata does not make a version newer, so "1.0.35+force" counts as equal to 1.0.35. The
// placeholder signature does not matter because no release is offered.
TEST_F(UpdateHost, OlderOrEqualReleasesAreNoUpdate) {
  for (const auto* version : {"1.0.35", "1.0.34", "1.0.35+force"}) {
    serve_release(version, "x");
    const auto release = check();
    ASSERT_TRUE(release.has_value()) << release.error();
    EXPECT_FALSE(release->has_value()) << version;
  }
}

TEST_F(UpdateHost, TamperedDownloadIsRefused) {
  std::ofstream(program_) << "old";
  serve_release("1.0.36", base64(key_.signature_file(package_, "1.0.36")));
  // The signature was made for package_, so one extra byte changes the digest. The download itself
  // succeeds and the refusal comes from install_package, which must leave the old program in
  // place.
  server_.route("/pkg", test_http::Reply::bytes(package_ + "!"));
  const auto release = check().value().value();
  const auto bytes = runtime::block_on(download_package(client_, release.url, nullptr)).value();
  const auto installed = install_package(program_, bytes, release.signature, key_.public_key_file());
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(), "the package signature does not match");
  EXPECT_EQ(read_file(program_), "old");
}

TEST_F(UpdateHost, HostErrorsAreErrors) {
  // No manifest route has been set in this test, so the server answers 404.
  EXPECT_EQ(check().error(), "404 Not Found");
  server_.route("/pkg", test_http::Reply::text(500, ""));
  EXPECT_EQ(runtime::block_on(download_package(client_, server_.url("/pkg"), nullptr)).error(),
            "500 Internal Server Error");
}

}  // namespace
}  // namespace updater
