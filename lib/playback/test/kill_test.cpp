// A finish report that could not be delivered survives a SIGKILL of the process between its
// storing and its delivery, and the next start delivers it. The killed process is this test
// binary, started again to run only the child test below.

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "playback/client.hpp"
#include "playback/offline_logs.hpp"
#include "support/fixture.hpp"
#include "test_support/spawn.hpp"

namespace playback::test {
namespace {

constexpr const char* kDataVariable = "PLAYBACK_KILL_DATA";
constexpr const char* kHostVariable = "PLAYBACK_KILL_HOST";
constexpr const char* kCaVariable = "PLAYBACK_KILL_CA";

// The child's part: open, finish, and wait to be killed while the sender is under way.
TEST(FinishKillChild, FinishesUntilKilled) {
  const char* data = std::getenv(kDataVariable);
  const char* host = std::getenv(kHostVariable);
  const char* ca = std::getenv(kCaVariable);
  if (!data || !host || !ca) GTEST_SKIP() << "runs only as the child of UndeliveredFinishSurvivesSigkill";
  service_api::set_api_settings(local_api_settings(ca, host));
  auto library = run(content::ContentManager::create(std::filesystem::path(data) / "content.db"));
  ASSERT_TRUE(library);
  Playback child_playback(std::make_shared<TestBackend>(data, *library));
  auto playback = [&child_playback]() -> Playback& { return child_playback; };
  const auto stream = run(open_video_stream(playback(), media_with_cfg("https://media.example/v/clip.mp4")));
  auto session = *get_session(playback().sessions(), stream);
  session->set_duration(Duration::from_secs(60));
  session->set_current_position(Duration::from_secs(12));
  session->finish(playback(), PlaybackFinishReason::UserExited);
  std::this_thread::sleep_for(60s);  // the parent kills us long before
  FAIL() << "not killed";
}

pid_t start_child(std::vector<std::string> variables) {
  return test_support::spawn("/proc/self/exe", {"--gtest_filter=FinishKillChild.FinishesUntilKilled"},
                             {.env = test_support::environment_after(std::move(variables))});
}

using FinishKillTest = PlaybackTest;

TEST_F(FinishKillTest, UndeliveredFinishSurvivesSigkill) {
  fake_service::FakeCallbackServer refusing;
  refusing.script(test_http::Reply::text(503, "busy"));
  service.set_callback_settings("prod", "app-1", refusing.settings_json());
  // The sender that the child's finish starts hangs on its settings request: killed there.
  service.script("/prod/app/app-1/callback", test_http::Reply::text(200, R"({"data":null})").delay_head(30s));

  const pid_t child = start_child({std::string(kDataVariable) + "=" + dir.path().string(),
                                   std::string(kHostVariable) + "=" + service.host(),
                                   std::string(kCaVariable) + "=" + ca.ca_file().string()});
  ASSERT_GT(child, 0);
  const auto file = logs_dir() / "user-1_app-1_https___media.example_v_clip.mp4.off";
  const bool reached =
      eventually([&] { return !service.requests_to("/prod/app/app-1/callback").empty(); }, 30s);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(reached) << "the child never got to the sender";
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(std::filesystem::exists(file));

  // The next start: the service names the working callback server again.
  service.serve_app("prod", "app-1");
  service.set_callback_settings("prod", "app-1", callbacks.settings_json());
  ASSERT_TRUE(run(send_offline_playback_logs(logs_dir())));
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto delivered = reports("NotifyOfflinePlaybackLog");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_NE(delivered[0].body.find(R"("position":12.0,"duration":60.0)"), std::string::npos);
  EXPECT_NE(delivered[0].body.find(R"("finishReason":"UserExited")"), std::string::npos);
}

}  // namespace
}  // namespace playback::test
