// The download status notice against a fake service (callback settings) and a fake callback
// server: the body as the callback server sees it, and the cases that send nothing.

#include "download_notices.hpp"

#include <gtest/gtest.h>

#include "fake_service/fake_service.hpp"
#include "log/log.hpp"
#include "playback/identity.hpp"
#include "service_api/endpoint.hpp"
#include "test_support/start.hpp"

namespace agent_backend {
namespace {

using namespace std::chrono_literals;
using test_support::sync;

// The token of app-1/user-1 in the claims form, and its name-based id (computed apart).
constexpr const char* kToken =
    "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJhcHBJZCI6ImFwcC0xIiwidXNlcklkIjoidXNlci0xIn0.";
// The first test places this id literally in the expected body, so a change in how the id is
// derived from the token fails there instead of being repeated by the test.
constexpr const char* kSessionId = "2054a77e-73a9-5ba0-a628-91ef9554de2e";

// Gives each test its own fake service and callback server. The API settings are set through a
// free function and outlive the fixture, so the destructor must put the build's settings back or
// later tests would call a stopped server.
class NoticeTest : public testing::Test {
 protected:
  NoticeTest() : ca(test_http::TestCa::create()), service(ca) {
    service.serve_app("prod", "app-1");
    // The settings carry the callback server's address and its secret. The first test expects that
    // secret back as "Bearer secret" in the authorization header.
    service.set_callback_settings("prod", "app-1", callbacks.settings_json("secret"));
    service_api::ApiSettings settings;
    // Both candidates and the fallback name the same fake, so whichever host the probe picks, the
    // request ends there.
    settings.candidate_hosts = {service.host(), service.host()};
    settings.fallback_host = service.host();
    settings.ca_file = ca.ca_file();
    settings.probe_proxy = http_client::Proxy::off();
    settings.probe_timeout = 2s;
    settings.connect_timeout = 5s;
    settings.request_timeout = 5s;
    service_api::set_api_settings(std::move(settings));
    // A cached host may belong to a fake of an earlier test, so the cache is emptied whenever the
    // settings change, here and in the destructor.
    service_api::clear_api_host_cache();
  }
  ~NoticeTest() override {
    service_api::set_api_settings(service_api::ApiSettings::from_build());
    service_api::clear_api_host_cache();
  }

  // The defaults make an item that can be announced. Passing nullopt for the token removes the
  // credentials; passing it for the user data removes the whole drm part. The URL and the user
  // data must parse, since both results are dereferenced unchecked.
  static download::Item item(std::string url, std::optional<std::string> token = kToken,
                             std::optional<std::string> user_data = R"({"b":2,"a":1})") {
    download::Item it{
        download::ItemId{7},           *url::Url::parse(url), std::nullopt, std::nullopt, {}, {},
        download::ItemStatus::Pending, std::nullopt};
    it.metadata.auth_key = std::move(token);
    service_records::ItemCfg cfg;
    if (user_data) {
      cfg.drm = service_records::DrmCfg{"app-1", "user-1", *json::parse(*user_data), std::nullopt};
    }
    // The configuration is set even without user data, so that case tests a configuration lacking
    // its drm part, not an item lacking a configuration.
    it.metadata.item_cfg = cfg;
    return it;
  }

  // Declaration order matters: ca is built before service, whose initializer takes it, and is
  // destroyed after it.
  test_http::TestCa ca;
  fake_service::FakeService service;
  fake_service::FakeCallbackServer callbacks;
};

// The query and fragment of the item's URL must be gone from mediaUrl, and the user data given as
// b, a comes out as a, b.
TEST_F(NoticeTest, PostsTheStatusWithTheCallersIdentityAndTheBareMediaUrl) {
  struct Case {
    service_api::DownloadStatus status;
    const char* text;
  };
  const Case cases[] = {{service_api::DownloadStatus::Started, "Started"},
                        {service_api::DownloadStatus::Completed, "Completed"},
                        {service_api::DownloadStatus::Canceled, "Canceled"},
                        {service_api::DownloadStatus::Failed, "Failed"}};
  // Each notice is run to its end before the next starts, so posted[i] can be compared with
  // cases[i].
  for (const auto& c : cases)
    sync(notify_download_status(item("https://cdn.example/v/a.mp4?x=1#t=3"), c.status));

  const auto posted = callbacks.requests();
  ASSERT_EQ(posted.size(), 4u);
  for (std::size_t i = 0; i < posted.size(); ++i) {
    const auto& body = posted[i].body;
    // The body is compared as text, which fixes the order of its members too. The head stops
    // before the value of createdAt, which differs from run to run.
    const std::string head =
        std::string(R"({"type":"NotifyDownloadStatus","appId":"app-1","userId":"user-1",)") +
        R"("userData":{"a":1,"b":2},"sessionId":")" + kSessionId +
        R"(","mediaUrl":"https://cdn.example/v/a.mp4","status":")" + cases[i].text + R"(","createdAt":)";
    EXPECT_EQ(body.substr(0, head.size()), head) << body;
    // std::stoll stops at the closing brace, which is checked separately. The number must be in
    // seconds: milliseconds would miss the tolerance of 5 by far.
    const auto seconds = std::stoll(body.substr(head.size()));
    EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(std::time(nullptr)), 5.0) << body;
    EXPECT_EQ(body.back(), '}');
    EXPECT_EQ(posted[i].header("authorization"), "Bearer secret");
  }
}

TEST_F(NoticeTest, UserDataFallsBackToTheMediaUrlsConfiguration) {
  service_records::ItemCfg in_url;
  in_url.drm = service_records::DrmCfg{"app-1", "user-1", *json::parse(R"("from-url")"), std::nullopt};
  auto without = item("https://cdn.example/a.mp4", kToken, std::nullopt);
  // The first item has user data in its URL alone and the second has none anywhere, so the bodies
  // must show "from-url" and null.
  without.url = service_records::ItemCfg::append_to_url(without.url, in_url);
  sync(notify_download_status(without, service_api::DownloadStatus::Started));
  sync(notify_download_status(item("https://cdn.example/b.mp4", kToken, std::nullopt),
                              service_api::DownloadStatus::Started));
  const auto posted = callbacks.requests();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_NE(posted[0].body.find(R"("userData":"from-url","sessionId")"), std::string::npos) << posted[0].body;
  EXPECT_NE(posted[1].body.find(R"("userData":null,"sessionId")"), std::string::npos) << posted[1].body;
}

TEST_F(NoticeTest, NothingIsSentWithoutUsableCredentialsOrSettings) {
  sync(notify_download_status(item("https://cdn.example/a.mp4", std::nullopt),
                              service_api::DownloadStatus::Started));
  sync(notify_download_status(item("https://cdn.example/a.mp4", "not-a-token"),
                              service_api::DownloadStatus::Started));
  // This item has a good token, so the "null" settings are what stops the notice. The change stays
  // in force for the rest of the test, so this case comes last.
  service.set_callback_settings("prod", "app-1", "null");
  sync(notify_download_status(item("https://cdn.example/a.mp4"), service_api::DownloadStatus::Started));
  EXPECT_TRUE(callbacks.requests().empty());
}

TEST_F(NoticeTest, FailuresAreLoggedAndDropped) {
  logging::CaptureForTest log;
  // The settings are still good here, so the notice gets as far as the callback server and fails
  // on its answer. The caller sees no error, just a warning in the log.
  callbacks.script(test_http::Reply::text(500, "down"));
  sync(notify_download_status(item("https://cdn.example/a.mp4"), service_api::DownloadStatus::Completed));
  auto failed = log.records("drm::session", logging::Level::Warn);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].message.starts_with("Failed to notify download status: ")) << failed[0].message;

  // Now the lookup of the settings fails, before any post. That warning has another log target, so
  // the record of the first failure does not disturb the count of one.
  service.script("/prod/app/app-1/callback", test_http::Reply::text(503, "busy"));
  sync(notify_download_status(item("https://cdn.example/a.mp4"), service_api::DownloadStatus::Completed));
  auto no_settings = log.records("agent_backend::router::ws", logging::Level::Warn);
  ASSERT_EQ(no_settings.size(), 1u);
  EXPECT_TRUE(no_settings[0].message.starts_with("Could not notify download status due to "))
      << no_settings[0].message;
}

}  // namespace
}  // namespace agent_backend
