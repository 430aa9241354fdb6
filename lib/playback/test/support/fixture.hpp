// A playback backend for tests: a content library in a temporary directory, the fake service
// over TLS with a test CA, a fake callback server, and the session layer pointed at them.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "content/manager.hpp"
#include "fake_service/fake_service.hpp"
#include "log/log.hpp"
#include "playback/client.hpp"
#include "playback/playback.hpp"
#include "runtime/runtime.hpp"
#include "service_api/endpoint.hpp"
#include "service_records/item_cfg.hpp"
#include "test_support/temp_dir.hpp"
#include "url/base64.hpp"

namespace playback::test {

using namespace std::chrono_literals;

// The text must be a valid URL, as the result is dereferenced without a check.
inline url::Url parse(std::string_view text) { return *url::Url::parse(text); }

// Blocks the test's thread until the coroutine ends and hands back its result, so test bodies can
// stay ordinary functions.
template <class T>
T run(boost::asio::awaitable<T> task) {
  return runtime::block_on(std::move(task));
}

class TestBackend final : public BackendContext {
 public:
  TestBackend(std::filesystem::path data_dir, std::shared_ptr<content::ContentManager> library)
      : data_dir_(std::move(data_dir)), library_(std::move(library)) {}

  std::uint16_t http_port() const override { return 5225; }
  url::Url host_url() const override {
    return parse(certificate_valid ? "https://local.agent.test:5226/" : "http://localhost:5225/");
  }
  std::filesystem::path logs_dir() const override { return data_dir_ / "logs"; }
  std::shared_ptr<content::ContentManager> content() const override { return library_; }

  // Read anew on each host_url call, so a test can switch between the HTTP and HTTPS base midway.
  // It is a plain bool without a lock: change it while nothing else is using the backend.
  bool certificate_valid = false;

 private:
  std::filesystem::path data_dir_;
  std::shared_ptr<content::ContentManager> library_;
};

// Records the pages handed to the system's URL handler.
class RecordingLauncher final : public UrlLauncher {
 public:
  std::expected<void, std::string> launch(const url::Url& url) override {
    // The page may be launched from another thread than the one that reads the list through pages.
    std::lock_guard lock(mutex);
    launched.push_back(std::string(url.href()));
    // Checked after the page is recorded, so a failed launch still appears in pages.
    if (fail) return std::unexpected(std::string("no handler"));
    return {};
  }
  std::vector<std::string> pages() {
    std::lock_guard lock(mutex);
    return launched;
  }
  bool fail = false;

 private:
  std::mutex mutex;
  std::vector<std::string> launched;
};

inline service_api::ApiSettings local_api_settings(const std::filesystem::path& ca_file,
                                                   const std::string& host) {
  service_api::ApiSettings settings;
  // The same host twice, so whichever candidate is picked, requests reach the fake service.
  settings.candidate_hosts = {host, host};
  settings.fallback_host = host;
  // The fake service's certificate comes from the test CA, which TLS clients would not otherwise
  // accept.
  settings.ca_file = ca_file;
  settings.probe_timeout = 2s;
  settings.probe_proxy = http_client::Proxy::off();
  settings.connect_timeout = 5s;
  settings.request_timeout = 5s;
  return settings;
}

// An item configuration for app-1 / user-1 in a media URL.
inline url::Url media_with_cfg(std::string media, service_records::ItemCfg cfg = {}) {
  // Fills in the identity only if the caller gave none, so a test can pass its own DrmCfg. The
  // default app-1 is the app the fake service is set up to serve.
  if (!cfg.drm) cfg.drm = service_records::DrmCfg{"app-1", "user-1", std::nullopt, std::nullopt};
  return service_records::ItemCfg::append_to_url(parse(media), cfg);
}

// The claims form of an access token.
inline std::string token(const std::string& claims_json) {
  // Header, claims and signature joined by dots, the first two in base64url. The last part is a
  // constant and does not depend on the claims.
  return url::base64url_encode(std::string(R"({"alg":"none"})")) + "." + url::base64url_encode(claims_json) +
         ".c2ln";
}

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the deadline is looked at, so it runs at least once even with a
  // limit of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class PlaybackTest : public ::testing::Test {
 protected:
  // The service is built from the CA, so ca has to stay declared before service: members are
  // initialised in declaration order.
  PlaybackTest() : ca(test_http::TestCa::create()), service(ca) {
    service.serve_app("prod", "app-1");
    service.set_callback_settings("prod", "app-1", callbacks.settings_json("cb-secret"));
    // These settings are shared by the whole process, so they are set before Playback is created.
    // Clearing the cache keeps a host found by an earlier test from being used here.
    service_api::set_api_settings(local_api_settings(ca.ca_file(), service.host()));
    service_api::clear_api_host_cache();
    auto library = run(content::ContentManager::create(dir / "content.db"));
    EXPECT_TRUE(library.has_value());
    library_ = std::move(*library);
    backend = std::make_shared<TestBackend>(dir.path(), library_);
    playback_ = std::make_unique<Playback>(backend);
    // Client is given a reference to the Playback object, which therefore has to be created first
    // and destroyed last.
    client_ = std::make_unique<Client>(*playback_);
    launcher = std::make_shared<RecordingLauncher>();
    playback_->set_url_launcher(launcher);
  }

  ~PlaybackTest() override {
    // Goes through a snapshot because each removal changes the table. This comes first so that
    // reports caused by the removals are included in the wait below.
    for (const auto& session : playback_->sessions().snapshot()) playback_->sessions().remove(session->id());
    // The fake servers are members and still running while this body executes, so reports under
    // way can finish. The shared settings are put back only after that.
    run(playback_->report_tasks().wait(10s));
    service_api::set_api_settings(service_api::ApiSettings::from_build());
    service_api::clear_api_host_cache();
  }

  content::ContentManager& library() { return *library_; }
  Playback& playback() { return *playback_; }
  // The sessions as the page commands reach them.
  Client& client() { return *client_; }
  std::filesystem::path logs_dir() const { return dir.path() / "logs"; }

  // The callback server's requests of one report type, in order.
  std::vector<test_http::RecordedRequest> reports(std::string_view type) const {
    std::vector<test_http::RecordedRequest> out;
    // The body must begin with the type field. The closing quote is part of the match, so a type
    // that is only the beginning of a longer one does not match it.
    for (auto& r : callbacks.requests())
      if (r.body.find(std::string(R"({"type":")") + std::string(type) + "\"") == 0) out.push_back(r);
    return out;
  }

  // Declared first and so destroyed last among these members: messages logged while the others are
  // set up or torn down are captured too.
  logging::CaptureForTest logs;
  // Declared before everything that holds the library, so the database is let go before the
  // directory is removed.
  TempDir dir;
  test_http::TestCa ca;
  fake_service::FakeService service;
  fake_service::FakeCallbackServer callbacks;
  std::shared_ptr<TestBackend> backend;
  std::shared_ptr<RecordingLauncher> launcher;

 private:
  std::shared_ptr<content::ContentManager> library_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<Client> client_;
};

}  // namespace playback::test
