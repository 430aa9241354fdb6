// The whole road of an update against a real HTTPS update host: the check at start and per
// link, the page's check, the package download with progress, verification and replacement.
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_update_host/fake_update_host.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "test_support/read_file.hpp"
#include "test_support/temp_dir.hpp"
#include "updater/check_task.hpp"
#include "updater/page_updater.hpp"

namespace updater {
namespace {

using namespace std::chrono_literals;
using test_support::read_file;

// Records what the check asks of the window.
struct FakeWindow : UpdaterWindow {
  // Held by the methods because spawned checks call them from runtime threads while the test polls
  // pages().
  std::mutex mutex;
  std::vector<std::string> opened;
  bool open_now = false;
  std::optional<std::string> fail_with;
  bool is_open() override {
    std::lock_guard lock(mutex);
    return open_now;
  }
  std::expected<void, std::string> open(const std::string& page_path) override {
    std::lock_guard lock(mutex);
    // A failed open is not recorded, so pages() lists only windows that did open.
    if (fail_with) return std::unexpected(*fail_with);
    opened.push_back(page_path);
    return {};
  }
  // Returns a copy, which the test can read while further checks add pages.
  std::vector<std::string> pages() {
    std::lock_guard lock(mutex);
    return opened;
  }
};

// The members build on each other in the order of their declaration: the host gets the test CA,
// the client options trust that CA's file, and the settings name the host. Reordering them would
// read members that do not exist yet.
class UpdateHost : public ::testing::Test {
 protected:
  // The URL still holds the target placeholder, which is the form the updater page receives and
  // hands back.
  std::string manifest(std::optional<std::string> env = std::nullopt) {
    return std::string(manifest_url(settings_, env).value().href());
  }
  PageUpdater page_updater(PackageStorage storage = {}) {
    return PageUpdater(settings_, client_options_, program_, host_.key().public_key_file(),
                       std::move(storage));
  }
  // Returns once the check has ended, so requests and windows can be examined without polling,
  // unlike after spawn_update_check.
  std::expected<void, std::string> check(UpdateChecker& checker, CheckRequest request = {}) {
    return runtime::block_on(checker.check_for_update(std::move(request)));
  }

  test_http::TestCa ca_ = test_http::TestCa::create();
  fake_update_host::FakeUpdateHost host_{ca_};
  http_client::ClientOptions client_options_{.ca_file = ca_.ca_file()};
  UpdateSettings settings_{host_.host(), "1.0.35", "linux-x86_64"};
  FakeWindow window_;
  TempDir dir_;
  std::filesystem::path program_ = dir_.path() / "Vantelo";
  // At 300 KiB the body arrives in several pieces, which the progress test needs for its two or
  // more reports.
  std::string package_ = std::string(300 * 1024, 'p');
};

TEST_F(UpdateHost, StartCheckOpensTheUpdaterOnceForAnOrdinaryReleaseAndEveryTimeForAForcedOne) {
  host_.publish({.version = "1.0.36", .package = package_});
  // The checker remembers what it has offered, so the repeated checks have to use this one object;
  // the delay of zero lets each begin at once.
  UpdateChecker checker(settings_, client_options_, window_, 0ms);
  ASSERT_TRUE(check(checker).has_value());
  ASSERT_TRUE(check(checker).has_value());
  const auto endpoint = url::percent_encode(manifest(), url::EncodeSet::kComponent);
  EXPECT_EQ(window_.pages(),
            std::vector<std::string>{"/updater/index.html?endpoint=" + endpoint + "&force=false"});
  // The request has the target filled in, while the endpoint given to the page keeps the
  // placeholder.
  EXPECT_EQ(host_.server().requests().at(0).path, "/releases/linux-x86_64/update.json");

  host_.publish({.version = "1.0.37+force", .package = package_});
  ASSERT_TRUE(check(checker).has_value());
  ASSERT_TRUE(check(checker).has_value());
  // One page from the ordinary release, whose second check opened nothing, and one from each of
  // the two forced checks.
  ASSERT_EQ(window_.pages().size(), 3u);
  EXPECT_TRUE(window_.pages().back().ends_with("&force=true"));
}

TEST_F(UpdateHost, LinkValuesShapeTheCheck) {
  host_.publish({.version = "1.0.36", .package = package_, .env = "stage"});
  host_.publish({.version = "1.0.36", .package = package_});
  struct Case {
    CheckRequest request;
    bool opens;
  };
  const Case cases[] = {
      {{.min_ver = "1.0.34"}, false},  // the page needs less than runs
      {{.min_ver = "1.0.35"}, true},   // equal still offers
      {{.min_ver = "latest"}, true},
      {{.env = "stage", .res_domain = "elsewhere.invalid"}, true},  // the build's host, env path
      {{.min_ver = "1.0"}, false},                                  // not a version: an error
  };
  for (const auto& c : cases) {
    // A new window and checker for each case, so that an offer made in one does not silence the
    // next.
    FakeWindow window;
    UpdateChecker checker(settings_, client_options_, window, 0ms);
    const auto ended = check(checker, c.request);
    EXPECT_EQ(window.pages().size(), c.opens ? 1u : 0u) << c.request.min_ver.value_or("-");
    // A minimum that is already met ends well without a window; only the malformed "1.0" makes the
    // check fail.
    EXPECT_EQ(ended.has_value(), c.request.min_ver != "1.0");
  }
  // Index 3 is the fourth case, because each of the three before it made one request, including
  // the one that opened nothing.
  EXPECT_EQ(host_.server().requests().at(3).path, "/stage/releases/linux-x86_64/update.json");
}

TEST_F(UpdateHost, FailuresAreLoggedAndOpenNothing) {
  logging::CaptureForTest capture;
  {
    // The checker goes at the end of this block, before the log records are counted.
    UpdateChecker checker(settings_, client_options_, window_, 0ms);
    window_.fail_with = "no display";
    checker.spawn_update_check({});  // 404: the host has no manifest
    // A spawned check returns no result, so the log is the only sign of its end. Publishing before
    // that could let it find a manifest, and the 404 record would be missing.
    for (int i = 0; i < 500 && capture.records("agent_app::updater").empty(); ++i)
      std::this_thread::sleep_for(10ms);
    host_.publish({.version = "1.0.36", .package = package_});
    EXPECT_TRUE(check(checker).has_value());  // a window that cannot open ends well
    // A window that failed to open does not use up the offer, so a later check can make it again.
    EXPECT_FALSE(checker.offered());
  }
  const auto records = capture.records("agent_app::updater", logging::Level::Error);
  ASSERT_EQ(records.size(), 2u);
  // The field value is logged in quotes, which are therefore part of the expected text.
  EXPECT_EQ(records[0].field("e"), "\"404 Not Found\"");
  EXPECT_EQ(records[1].field("e"), "\"no display\"");
}

TEST_F(UpdateHost, OpenUpdaterWindowDropsChecksAndANewCheckReplacesTheWaitingOne) {
  host_.publish({.version = "1.0.36", .package = package_});
  // The 300 ms delay keeps each check waiting, before its request, while the spawns below follow
  // one another.
  UpdateChecker checker(settings_, client_options_, window_, 300ms);
  window_.open_now = true;
  checker.spawn_update_check({});
  window_.open_now = false;
  // This check would also reach the host if it were not replaced, and the request count below
  // would then be 2.
  checker.spawn_update_check({.min_ver = "9.0.0"});
  checker.spawn_update_check({});
  ASSERT_TRUE(host_.server().wait_for_requests(1, 10s));
  // The request comes before the window, so the page may appear a little after wait_for_requests
  // returns.
  for (int i = 0; i < 500 && window_.pages().empty(); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(400ms);  // past the replaced checks' own delay
  EXPECT_EQ(host_.server().request_count(), 1u);
  EXPECT_EQ(window_.pages().size(), 1u);
}

TEST_F(UpdateHost, PageDownloadsVerifiesAndInstallsANewerRelease) {
  std::ofstream(program_) << "old";
  host_.publish({.version = "1.0.36", .package = package_});
  // The steps share state in this object: check keeps the release it found, download fetches that
  // one and install takes the downloaded file. They have to run in this order on the same updater.
  auto updater = page_updater();
  const auto offered = runtime::block_on(updater.check(manifest()));
  ASSERT_TRUE(offered.has_value()) << offered.error();
  // The outer result tells a failed check from a finished one; the inner optional is empty when
  // there is no newer release.
  ASSERT_TRUE(offered->has_value());
  EXPECT_EQ((*offered)->version, "1.0.36");
  EXPECT_EQ((*offered)->current_version, "1.0.35");

  std::vector<std::uint64_t> progress;
  const auto downloaded =
      runtime::block_on(updater.download([&](std::uint64_t done, std::optional<std::uint64_t> total) {
        // The announced total is the same in each report, while the first argument grows until it
        // equals the total.
        EXPECT_EQ(total, package_.size());
        progress.push_back(done);
      }));
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), package_.size());
  ASSERT_TRUE(updater.install().has_value());
  EXPECT_EQ(read_file(program_), package_);
}

TEST_F(UpdateHost, RefusedPackagesReplaceNothing) {
  fake_update_host::SigningKey other_key("\x99\x99\x99\x99\x99\x99\x99\x99");
  struct Case {
    fake_update_host::Release release;
    std::string error;
  };
  // The first case signs one package and serves another that is a byte longer; the last has an
  // intact signature, but from a key with another id.
  const Case cases[] = {
      {{.version = "1.0.36", .package = package_, .served_package = package_ + "!"},
       "the package signature does not match"},
      {{.version = "1.0.36", .package = package_, .signature = ""}, "the package is not signed"},
      {{.version = "1.0.36",
        .package = package_,
        .signature = fake_update_host::base64(other_key.signature_file(package_, "x"))},
       "the package is signed with another key"},
  };
  for (const auto& c : cases) {
    // Written anew in each round, so that every case starts from the same program.
    std::ofstream(program_) << "old";
    host_.publish(c.release);
    auto updater = page_updater();
    ASSERT_TRUE(runtime::block_on(updater.check(manifest())).value().has_value());
    // The download succeeds even for a package that will be refused: verification happens in
    // install, on the downloaded file.
    ASSERT_TRUE(runtime::block_on(updater.download(nullptr)).has_value());
    EXPECT_EQ(updater.install(), std::unexpected(c.error));
    EXPECT_EQ(read_file(program_), "old") << c.error;
  }
}

TEST_F(UpdateHost, OlderOrEqualReleasesAreNoUpdateAndHostErrorsAreErrors) {
  auto updater = page_updater();
  // Nothing is published yet. A missing manifest is an error, not the empty optional that stands
  // for no update.
  EXPECT_EQ(runtime::block_on(updater.check(manifest())).error(), "404 Not Found");
  for (const auto* version : {"1.0.35", "1.0.34", "1.0.35+force"}) {
    host_.publish({.version = version, .package = package_});
    const auto offered = runtime::block_on(updater.check(manifest()));
    ASSERT_TRUE(offered.has_value()) << offered.error();
    EXPECT_FALSE(offered->has_value()) << version;
  }
  // Checks that found no newer release leave nothing to fetch, so download and install each fail
  // with their own text.
  EXPECT_EQ(runtime::block_on(updater.download(nullptr)).error(), "no update was found to download");
  EXPECT_EQ(updater.install(), std::unexpected(std::string("no update was downloaded")));
}

// Whatever the page names, the manifest comes from the build's own host: a manifest elsewhere
// cannot pass off a package the key once signed for an older version as a newer one.
TEST_F(UpdateHost, ThePageCannotChooseWhereTheManifestComesFrom) {
  std::ofstream(program_) << "old";
  const std::string old_package = "the program of 1.0.30";
  // A real older release with a valid signature, so verifying the signature alone would not stop
  // the downgrade.
  host_.publish({.version = "1.0.30", .package = old_package});
  test_http::Server elsewhere(ca_.localhost());
  // Claims version 9.9.9 but points to the 1.0.30 package with that package's own signature; only
  // the version is untrue.
  const nlohmann::ordered_json manifest = {
      {"version", "9.9.9"},
      {"url", host_.server().url("/packages/1.0.30")},
      {"signature", fake_update_host::base64(host_.key().signature_file(old_package, "version 1.0.30"))}};
  elsewhere.route("/releases/linux-x86_64/update.json", test_http::Reply::text(200, manifest.dump()));

  auto updater = page_updater();
  // The path is that of a genuine manifest, so the refusal rests on where the server is.
  const auto endpoint =
      "https://127.0.0.1:" + std::to_string(elsewhere.port()) + "/releases/%7B%7Btarget%7D%7D/update.json";
  EXPECT_EQ(runtime::block_on(updater.check(endpoint)),
            std::unexpected("the updater checks only this build's update host, not " + endpoint));
  EXPECT_EQ(runtime::block_on(updater.download(nullptr)).error(), "no update was found to download");
  EXPECT_EQ(updater.install(), std::unexpected(std::string("no update was downloaded")));
  // The endpoint is refused before any request is sent to it.
  EXPECT_EQ(elsewhere.request_count(), 0u);
  EXPECT_EQ(read_file(program_), "old");
}

// The package is written to a file of its own that only this user can read, in a folder of its
// own, and that file is what gets verified and installed; the folder goes with the updater.
TEST_F(UpdateHost, ThePackageWaitsInAPrivateFileThatGoesWithTheUpdater) {
  std::ofstream(program_) << "old";
  host_.publish({.version = "1.0.36", .package = package_});
  const auto parent = dir_.path() / "tmp";
  std::filesystem::create_directory(parent);
  std::vector<std::pair<unsigned, unsigned>> modes;  // folder, file; as the download saw them
  {
    // Lives in this block so that its destructor has run before the parent folder is checked for
    // leftovers.
    auto updater = page_updater({.parent = parent});
    ASSERT_TRUE(runtime::block_on(updater.check(manifest())).value().has_value());
    const auto downloaded =
        runtime::block_on(updater.download([&](std::uint64_t, std::optional<std::uint64_t>) {
          // The updater chooses the name of its folder, so the test looks through the parent to
          // find it.
          for (const auto& folder : std::filesystem::directory_iterator(parent)) {
            // Zeroed so that a failed stat shows up as mode 0 and fails the comparison below.
            struct stat dir_info{}, file_info{};
            ::stat(folder.path().c_str(), &dir_info);
            ::stat((folder.path() / "package").c_str(), &file_info);
            modes.emplace_back(dir_info.st_mode & 07777, file_info.st_mode & 07777);
          }
        }));
    ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
    ASSERT_TRUE(updater.install().has_value());
    EXPECT_EQ(read_file(program_), package_);
  }
  // Without this, the loop below would pass having compared nothing.
  ASSERT_FALSE(modes.empty());
  for (const auto& mode : modes) EXPECT_EQ(mode, std::pair(0700u, 0600u));
  EXPECT_TRUE(std::filesystem::is_empty(parent)) << "the package was left behind";
}

// The size limit holds for an announced length before any byte is kept, and for an answer of
// no announced length once it grows past the limit.
TEST_F(UpdateHost, APackageOverTheSizeLimitIsRefused) {
  const auto parent = dir_.path() / "tmp";
  std::filesystem::create_directory(parent);
  struct Case {
    std::string name;
    std::uint64_t limit;
    bool endless;
    std::optional<std::string> error;
  };
  const auto larger = [](std::uint64_t limit) {
    return fmt::format("the package is larger than {} bytes", limit);
  };
  // The limit itself is allowed: 307200 bytes pass a limit of 307200 and fail one of 307199. The
  // endless answer repeats the 300 KiB body, so it passes 1 MiB (1024 KiB) during the fourth copy,
  // after 900 KiB.
  const Case cases[] = {
      {"at the limit", package_.size(), false, std::nullopt},
      {"one byte over", package_.size() - 1, false, larger(package_.size() - 1)},
      {"endless", 1024 * 1024, true, larger(1024 * 1024)},
  };
  for (const auto& c : cases) {
    std::ofstream(program_) << "old";
    host_.publish({.version = "1.0.36", .package = package_});
    // Replaces the package's route only; the manifest stays as published, so the check still finds
    // the release.
    if (c.endless)
      host_.server().route("/packages/1.0.36", test_http::Reply::bytes(package_).repeat_without_end());
    auto updater = page_updater({.parent = parent, .size_limit = c.limit});
    ASSERT_TRUE(runtime::block_on(updater.check(manifest())).value().has_value()) << c.name;
    const auto downloaded = runtime::block_on(updater.download(nullptr));
    if (c.error) {
      EXPECT_EQ(downloaded, std::unexpected(*c.error)) << c.name;
      EXPECT_EQ(updater.install(), std::unexpected(std::string("no update was downloaded"))) << c.name;
      EXPECT_EQ(read_file(program_), "old") << c.name;
      // The updater is still alive here, so a refused download leaves no folder waiting for the
      // destructor.
      EXPECT_TRUE(std::filesystem::is_empty(parent)) << c.name;
    } else {
      ASSERT_TRUE(downloaded.has_value()) << c.name << ": " << downloaded.error();
      // After a success the folder goes when this updater leaves scope, and the next round finds
      // the parent empty again.
      ASSERT_TRUE(updater.install().has_value()) << c.name;
      EXPECT_EQ(read_file(program_), package_) << c.name;
    }
  }
}

}  // namespace
}  // namespace updater
