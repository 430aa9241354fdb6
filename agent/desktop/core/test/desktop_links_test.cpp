// Deep links and updates in the shell, over a recording shell: a delivered link against the
// main window, its resolution at a real HTTPS link endpoint, the update check against a real
// update host opening the updater window, and the updater page's commands installing or
// refusing a package made and signed at test time.

#include "links/desktop_links.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "deep_links_testing/signed_link.hpp"
#include "fake_desktop.hpp"
#include "fake_playback.hpp"
#include "fake_service/fake_service.hpp"
#include "fake_update_host/fake_update_host.hpp"
#include "test_support/read_file.hpp"
#include "test_support/stop_runtime_at_exit.hpp"
#include "test_support/temp_dir.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::CapturingResponder;

// Given both to the fake service and to the link settings; the two must agree for a link to
// resolve.
const std::string kKey = "test-api-key";

// Stands in for the windowing layer: it notes what it is asked to do and reports success without
// showing anything. It is its own ShellWindows, so calls made through windows() land in the same
// lists.
class RecordingShell final : public shell::Shell, public ShellWindows {
 public:
  struct Script {
    std::string label;
    std::string text;
  };
  // Guards the lists below, which may be filled from another thread while a test waits. It isn't
  // recursive: a test that holds it to read the lists must not call a shell method that locks it.
  std::mutex mutex;
  // Window and browser actions in one list, so their order can be checked. Scripts and dialogs
  // have lists of their own, so their place among the events isn't known.
  std::vector<std::string> events;
  std::vector<Script> scripts;
  std::vector<std::string> dialogs;
  // Empty until a window labelled "updater" is created; keeps the options for the test to inspect.
  std::optional<shell::WindowOptions> updater;
  std::vector<std::string> labels_ = {"main"};

  // Polls until `done` holds. `done` runs with the mutex held, so it can read the lists directly
  // and must not lock again. The limit adds up only the pauses of 10 ms, so the default gives up
  // after 1000 tries.
  template <class F>
  bool wait_for(F done, std::chrono::milliseconds limit = 10s) {
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
      {
        // The inner block frees the mutex before the pause; held through it, the lock would keep
        // the threads being waited for from recording anything.
        std::lock_guard lock(mutex);
        if (done()) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  int run(int, char**) override { return 0; }
  // Noted before the matching load, and the label is added too, so labels() reports the new window
  // from then on.
  std::expected<void, std::string> create_window(const shell::WindowOptions& options) override {
    std::lock_guard lock(mutex);
    events.push_back("create " + options.label);
    if (options.label == "updater") updater = options;
    labels_.push_back(options.label);
    return {};
  }
  std::expected<void, std::string> load(const std::string& label, const std::string& url) override {
    std::lock_guard lock(mutex);
    events.push_back("load " + label + " " + url);
    return {};
  }
  std::expected<std::string, std::string> user_agent(const std::string&) override { return "ua"; }
  std::expected<void, std::string> set_user_agent(const std::string&, const std::string&) override {
    return {};
  }
  void register_scheme(const std::string&, SchemeHandler) override {}
  void exit(int) override {}
  // There is no event loop, as run() returns at once, so the task runs here on the calling thread
  // and is finished when post() returns.
  void post(std::function<void()> task) override { task(); }
  ShellWindows& windows() override { return *this; }
  CommandWindows& command_windows() override { return command_windows_; }
  PluginDesktop& plugin_desktop() override { return plugin_desktop_; }
  Notifier& notifier() override { return notifier_; }
  // Defined further down, because it creates a RecordingDialogs and that class has to be complete
  // first.
  std::unique_ptr<DownloadUi> download_ui(const std::string& label) override;
  std::expected<void, std::string> open_in_browser(const std::string& url) override {
    std::lock_guard lock(mutex);
    events.push_back("browser " + url);
    return {};
  }
  std::expected<void, std::string> set_window_size(const std::string& label, int width, int height) override {
    std::lock_guard lock(mutex);
    events.push_back("size " + label + " " + std::to_string(width) + "x" + std::to_string(height));
    return {};
  }
  std::expected<void, std::string> focus_window(const std::string& label) override {
    std::lock_guard lock(mutex);
    events.push_back("focus " + label);
    return {};
  }
  // The script is stored and not run: tests look for fragments in its text, and no page ever
  // reacts to it.
  std::expected<void, std::string> evaluate_script(const std::string& label, std::string script) override {
    std::lock_guard lock(mutex);
    scripts.push_back({label, std::move(script)});
    return {};
  }
  // Returns a copy made under the lock, so the caller can walk it while windows are being created.
  std::vector<std::string> labels() override {
    std::lock_guard lock(mutex);
    return labels_;
  }
  // Both report success but leave `labels_` alone, so a window stays listed once it was created.
  std::expected<void, std::string> hide(const std::string&) override { return {}; }
  std::expected<void, std::string> destroy(const std::string&) override { return {}; }

 private:
  testing::FakeWindows command_windows_;
  // The links never reach the pages' shell commands.
  struct NoDesktop final : PluginDesktop, Notifier {
    bool act_on_window(const std::string&, WindowAction) override { return false; }
    bool set_window_title(const std::string&, std::string_view) override { return false; }
    bool is_window_visible(const std::string&) override { return false; }
    // The callback is dropped: whoever asks through this dialog gets no reply.
    void show_dialog(const std::string&, MessageKind, const std::string&, const std::string&,
                     std::function<void(bool)>) override {}
    std::expected<void, std::string> hand_to_default_handler(const std::string&) override { return {}; }
    void exit_loop(int) override {}
    void show(std::int32_t, const Notification&) override {}
    void withdraw(std::int32_t) override {}
  };
  NoDesktop plugin_desktop_;
  // A second view of the object above, which serves both interfaces; it has to be declared after
  // it.
  NoDesktop& notifier_ = plugin_desktop_;
};

// Writes into the shell's list and not its own, so a message outlives this short-lived object,
// which its caller owns. The shell must outlive it in turn.
class RecordingDialogs final : public DownloadUi {
 public:
  explicit RecordingDialogs(RecordingShell& shell) : shell_(shell) {}
  bool run_script(const std::string&) override { return true; }
  void show_error(const std::string& title, const std::string& message) override {
    std::lock_guard lock(shell_.mutex);
    // Title and message are joined with a colon, the form the tests compare against.
    shell_.dialogs.push_back(title + ": " + message);
  }
  void ask(const std::string&, const std::string&, std::function<void(bool)>) override {}
  std::expected<void, std::string> open_file(const std::filesystem::path&) override { return {}; }

 private:
  RecordingShell& shell_;
};

// The window label is ignored, so a recorded dialog doesn't tell which window it belonged to.
std::unique_ptr<DownloadUi> RecordingShell::download_ui(const std::string&) {
  return std::make_unique<RecordingDialogs>(*this);
}

// A link as the service's page signs it now.
std::string signed_link(const std::string& path_and_query) {
  // Callers give only the path and query. The host is the one set as `app_link_host` in the
  // fixture's settings; the scheme is another than the unsigned links in these tests use.
  return deep_links_testing::signed_link("x-vantelo-agent-alt://app.link.test" + path_and_query);
}

// Runs the real DesktopLinks over a recording shell and fakes, with the service and the update
// host as HTTPS servers that share a test authority. Members are built from top to bottom and each
// uses those above it, so their order matters.
class DesktopLinksTest : public ::testing::Test {
 protected:
  // Runs after all members are built, so `links_` already exists when the link and the program
  // file are put in place. That works because neither is needed until a test opens a link or calls
  // a command.
  DesktopLinksTest() {
    // The service knows the link "abc" under this key; it is where the media address in the first
    // test comes from.
    service_.serve_link("prod", "abc", {"https://media.test/b.mp4"}, kKey);
    // Known content, so that a test can tell a replaced program from an untouched one. The
    // temporary stream closes the file at once.
    std::ofstream(program_) << "old";
  }
  // Called while `links_` is being initialised, so it may use only members declared before that
  // one.
  LinkSettings settings() {
    LinkSettings s;
    s.app_link_host = "app.link.test";
    s.resolve = {service_.host(), kKey, ca_.ca_file(), {}};
    // The running version is 1.0.35, which makes the published 1.0.36 an update. The host is the
    // one the updater page's endpoint is compared with.
    s.update = {update_host_.host(), "1.0.35", "linux-x86_64"};
    s.update_ca_file = ca_.ca_file();
    // The public half of the key that the fake update host signs packages with; with another key
    // no package would install.
    s.public_key = update_host_.key().public_key_file();
    s.program = program_;
    // Starts the update check without the usual wait, so it fits into the ten seconds of
    // wait_for().
    s.check_delay = 0ms;
    return s;
  }
  // Sends a command as the updater page does, with that window and page address as the caller, and
  // blocks until it is answered. After 20 seconds it records a failure and returns an empty
  // answer.
  CapturingResponder::Answer call(const std::string& name, const std::string& args) {
    auto responder = std::make_shared<CapturingResponder>();
    auto answer = responder->future();
    // The agent's router is built without the links, so it has to be given their updater commands
    // before it can route one.
    agent_.router.set_updater(links_->updater_commands());
    agent_.router.route({name, CommandArgs::from_json(args),
                         Caller{"updater", "http://localhost:5225/updater/index.html"}, responder},
                        false);
    if (answer.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << name << " was never answered";
      return {};
    }
    return answer.get();
  }
  // As the update check hands it to the updater page: the placeholder still in it, encoded.
  std::string manifest() const {
    // Must name the same host as the update settings, or the check refuses it before it sends a
    // request.
    return "https://" + update_host_.host() + "/releases/%7B%7Btarget%7D%7D/update.json";
  }

  test_http::TestCa ca_ = test_http::TestCa::create();
  fake_service::FakeService service_{ca_};
  fake_update_host::FakeUpdateHost update_host_{ca_};
  TempDir dir_;
  std::filesystem::path program_ = dir_.path() / "Vantelo";
  RecordingShell shell_;
  testing::FakeBackend backend_;
  testing::FakePlayback playback_;
  // The first list holds the agent's own two addresses, the second the service's site. An open
  // link to site.test therefore stays in the main window, while one to foreign.test goes to the
  // browser.
  TrustedOrigins trusted_{{backend_.localhost_http_url(), backend_.tls_host_url()}, {"https://site.test"}};
  // The router the updater page's calls take.
  testing::FakeAgent agent_;
  // Declared last because it is built from everything above. It is also destroyed first, while the
  // shell and the fakes it works with still exist.
  std::unique_ptr<DesktopLinks> links_ =
      std::make_unique<DesktopLinks>(shell_, backend_, playback_, "Vantelo", settings(), trusted_);
};

TEST_F(DesktopLinksTest, SignedLinkResizesFocusesNavigatesAndChecksForUpdates) {
  // Published before the link is opened: with no delay the check could otherwise reach the host
  // before there is an update to find.
  update_host_.publish({.version = "1.0.36", .package = "new"});
  links_->open_start_arguments({signed_link("/stream?width=1000&height=500&link=abc")});
  // The updater window is made, then loaded: wait for the load, the last event asserted.
  const auto updater_loaded = [&] {
    return std::ranges::any_of(shell_.events,
                               [](const std::string& e) { return e.starts_with("load updater"); });
  };
  // The link and the update check finish independently of each other, so the test waits for the
  // results of both.
  ASSERT_TRUE(shell_.wait_for([&] { return !shell_.scripts.empty() && updater_loaded(); }));
  std::lock_guard lock(shell_.mutex);
  // The size comes from the width and height in the link. The window is resized first and then
  // brought to the front.
  EXPECT_EQ(shell_.events.at(0), "size main 1000x500");
  EXPECT_EQ(shell_.events.at(1), "focus main");
  EXPECT_EQ(shell_.scripts.at(0).label, "main");
  EXPECT_NE(shell_.scripts[0].text.find(R"("/command/streaming")"), std::string::npos);
  // The link itself says only "abc", so this address shows that it was looked up at the service.
  // It is encoded because it travels as a query value.
  EXPECT_NE(shell_.scripts[0].text.find("url=https%3A%2F%2Fmedia.test%2Fb.mp4"), std::string::npos);
  EXPECT_NE(shell_.scripts[0].text.find("http://localhost:5225"), std::string::npos);

  // Not empty here: the window's creation stored the options before the load that the test waited
  // for.
  const auto& updater = *shell_.updater;
  EXPECT_EQ(updater.title, "Vantelo");
  EXPECT_EQ(std::pair(updater.width, updater.height), std::pair(320, 200));
  // The user can neither resize nor close this window, so the updater page is left in control of
  // it.
  EXPECT_FALSE(updater.resizable);
  EXPECT_FALSE(updater.closable);
  EXPECT_NE(updater.document_start_script.find("__AGENT_UPDATER__"), std::string::npos);
  // The manifest address is encoded a second time as a query value, so its %7B becomes %257B.
  // Decoding the query once gives the page the address with the placeholder still encoded.
  EXPECT_EQ(shell_.events.back(), "load updater http://localhost:5225/updater/index.html?endpoint=" +
                                      url::percent_encode(manifest(), url::EncodeSet::kComponent) +
                                      "&force=false");
}

TEST_F(DesktopLinksTest, UnsignedStreamLinkShowsOnlyTheDialog) {
  links_->open_start_arguments(
      {"x-vantelo-agent://app.link.test/stream?url=https%3A%2F%2Fmedia.test%2Fa.mp4"});
  ASSERT_TRUE(shell_.wait_for([&] { return !shell_.dialogs.empty(); }));
  std::lock_guard lock(shell_.mutex);
  EXPECT_EQ(shell_.dialogs, std::vector<std::string>{"Vantelo: The URL is not valid."});
  EXPECT_TRUE(shell_.scripts.empty());
  // The link is refused before the service is asked anything; only the dialog shows that it
  // arrived.
  EXPECT_TRUE(service_.requests().empty());
}

// Open links need no signature: a page of the service's sites shows in the main window, any other
// web page reaches the default browser and leaves the window alone.
TEST_F(DesktopLinksTest, OpenLinksShowOnlyTheServicesPagesInTheMainWindow) {
  // Compares the whole entry, so the address must reach the browser decoded and with its query
  // intact.
  const auto handed = [&] {
    return std::ranges::find(shell_.events, "browser https://foreign.test/p?q=1") != shell_.events.end();
  };
  links_->open_start_arguments(
      {"x-vantelo-agent://app.link.test/open?url=https%3A%2F%2Fforeign.test%2Fp%3Fq%3D1"});
  // The first link is finished before the second is opened, so the counts below cover both and
  // neither can arrive late.
  ASSERT_TRUE(shell_.wait_for(handed));
  links_->open_start_arguments({"x-vantelo-agent://app.link.test/open?url=https%3A%2F%2Fsite.test%2Fp"});
  ASSERT_TRUE(shell_.wait_for([&] { return !shell_.scripts.empty(); }));
  std::lock_guard lock(shell_.mutex);
  // One script for two links: the foreign page didn't touch the main window. The browser count
  // below shows the reverse, that the service's page wasn't handed out as well.
  ASSERT_EQ(shell_.scripts.size(), 1u);
  EXPECT_EQ(shell_.scripts[0].label, "main");
  EXPECT_NE(shell_.scripts[0].text.find("url=https%3A%2F%2Fsite.test%2Fp"), std::string::npos);
  EXPECT_EQ(
      std::ranges::count_if(shell_.events, [](const std::string& e) { return e.starts_with("browser "); }),
      1);
}

TEST_F(DesktopLinksTest, UpdaterPageInstallsASignedPackage) {
  // 100 × 1024 = 102,400 bytes, the length that the Started event has to announce below.
  const std::string package(100 * 1024, 'n');
  update_host_.publish({.version = "1.0.36", .package = package});
  // The three commands build on each other: check finds the offer, download fetches it and install
  // puts it in place. The state between them is kept by the links and not passed by the page.
  const auto offered = call("plugin:updater|check", R"({"endpoints":[")" + manifest() + R"("]})");
  ASSERT_TRUE(offered.resolved) << offered.json;
  // The current version comes from the settings and the new one from the manifest. This test sets
  // no text or date, so those two are what the fake host publishes by default.
  EXPECT_EQ(offered.json, R"({"version":"1.0.36","currentVersion":"1.0.35","body":"Fixes and improvements",)"
                          R"("date":"2026-12-01T00:00:00Z"})");
  ASSERT_TRUE(call("plugin:updater|download", "{}").resolved);
  ASSERT_TRUE(call("plugin:updater|install", "{}").resolved);
  EXPECT_EQ(test_support::read_file(program_), package);

  std::lock_guard lock(shell_.mutex);
  // At least Started, one report of progress and Finished. How many reports come between depends
  // on how the data arrives, so only the first and the last are compared.
  ASSERT_GE(shell_.scripts.size(), 3u);
  for (const auto& script : shell_.scripts) EXPECT_EQ(script.label, "updater");
  EXPECT_NE(shell_.scripts.front().text.find(R"({"event":"Started","data":{"contentLength":102400}})"),
            std::string::npos);
  EXPECT_NE(shell_.scripts.back().text.find(R"({"event":"Finished"})"), std::string::npos);
}

TEST_F(DesktopLinksTest, UpdaterPageRefusesATamperedPackageAndKeepsTheProgram) {
  // The signature belongs to "new", but the host delivers "evil" in its place.
  update_host_.publish({.version = "1.0.36", .package = "new", .served_package = "evil"});
  ASSERT_TRUE(call("plugin:updater|check", R"({"endpoints":[")" + manifest() + R"("]})").resolved);
  // Download still succeeds, because the signature is compared at install. That is the last step
  // before the program would be replaced.
  ASSERT_TRUE(call("plugin:updater|download", "{}").resolved);
  const auto installed = call("plugin:updater|install", "{}");
  EXPECT_FALSE(installed.resolved);
  EXPECT_EQ(installed.json, R"("the package signature does not match")");
  EXPECT_EQ(test_support::read_file(program_), "old");
  // An empty list and a list holding null get the same answer. A missing key, further down, is
  // caught earlier and reported like any other missing argument.
  EXPECT_EQ(call("plugin:updater|check", R"({"endpoints":[]})").json, R"("the updater needs one endpoint")");
  EXPECT_EQ(call("plugin:updater|check", R"({"endpoints":[null]})").json,
            R"("the updater needs one endpoint")");
  EXPECT_EQ(call("plugin:updater|check", "{}").json,
            R"("invalid args `endpoints` for command `plugin:updater|check`: command plugin:updater|check )"
            R"(missing required key endpoints")");
}

// The page's endpoint is refused unless it is the build's own: a manifest on another host that
// offers a package the key once signed for 1.0.30 as 9.9.9 installs nothing.
TEST_F(DesktopLinksTest, UpdaterPageChecksOnlyTheBuildsUpdateHost) {
  const std::string old_package = "the program of 1.0.30";
  // Puts the old package on the real update host, so the address in the foreign manifest leads to
  // a file that exists.
  update_host_.publish({.version = "1.0.30", .package = old_package});
  // Uses a certificate from the same authority, so a failed TLS handshake can't be what stops the
  // check.
  test_http::Server elsewhere(ca_.localhost());
  // The signature is genuine for the old package, and only the version is false. Comparing the
  // signature alone would therefore let 1.0.30 install as 9.9.9.
  const std::string manifest_elsewhere =
      R"({"version":"9.9.9","url":")" + update_host_.server().url("/packages/1.0.30") + R"(","signature":")" +
      fake_update_host::base64(update_host_.key().signature_file(old_package, "version 1.0.30")) + R"("})";
  // The path has the placeholder already replaced by the build's target, so the manifest would be
  // found if the check ever asked for it.
  elsewhere.route("/releases/linux-x86_64/update.json", test_http::Reply::text(200, manifest_elsewhere));
  const std::string endpoint =
      "https://127.0.0.1:" + std::to_string(elsewhere.port()) + "/releases/%7B%7Btarget%7D%7D/update.json";

  const auto checked = call("plugin:updater|check", R"({"endpoints":[")" + endpoint + R"("]})");
  EXPECT_FALSE(checked.resolved);
  EXPECT_EQ(checked.json, R"("the updater checks only this build's update host, not )" + endpoint + R"(")");
  // The refused check leaves no offer behind, so the two later steps have nothing to work on and
  // must reject too.
  EXPECT_FALSE(call("plugin:updater|download", "{}").resolved);
  EXPECT_FALSE(call("plugin:updater|install", "{}").resolved);
  // No request at all: the host is compared before a connection is made, not after the manifest
  // has been read.
  EXPECT_EQ(elsewhere.request_count(), 0u);
  EXPECT_EQ(test_support::read_file(program_), "old");
}

}  // namespace
}  // namespace desktop
