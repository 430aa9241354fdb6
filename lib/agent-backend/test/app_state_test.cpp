#include "agent_backend/app_state.hpp"

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"
#include "http_server/ws_hub.hpp"
#include "runtime/runtime.hpp"
#include "test_support/start.hpp"
#include "test_support/stop_runtime_at_exit.hpp"
#include "test_support/temp_dir.hpp"

namespace agent_backend {
namespace {

class Certificate final : public StoredCertificate {
 public:
  explicit Certificate(bool valid) : valid_(valid) {}
  bool valid_now() const override { return valid_; }

 private:
  bool valid_;
};

// The parts of the state are made at the same time: whichever of them fails, init reports it
// (after all of them ended) and builds no state.
TEST(AppState, InitReportsThePartThatCouldNotBeMade) {
  for (const char* blocked : {"content.db", "queue.db"}) {
    TempDir dir;
    const auto data_dir = dir / "data";
    // A folder where the database file belongs: it cannot be opened.
    std::filesystem::create_directories(data_dir / blocked);
    const auto built = sync(AppState::init("token-0", data_dir, nullptr));
    ASSERT_FALSE(built.has_value()) << blocked;
    EXPECT_FALSE(built.error().to_string().empty()) << blocked;
  }
}

TEST(AppState, InitBuildsTheStateOnceAndItsUrlsFollowTheCertificateAndTheServer) {
  TempDir dir;
  const auto data_dir = dir / "data";
  auto built = sync(AppState::init("token-1", data_dir, nullptr));
  ASSERT_TRUE(built.has_value());
  auto& state = **built;
  EXPECT_EQ(state.marker, "token-1");
  EXPECT_TRUE(std::filesystem::exists(data_dir / "content.db"));
  EXPECT_TRUE(std::filesystem::exists(data_dir / "queue.db"));
  EXPECT_FALSE(std::filesystem::exists(data_dir / "logs"));
  EXPECT_EQ(state.logs_dir(), data_dir / "logs");

  // Both ports are held from the pick on.
  ASSERT_NE(state.http_listener(), nullptr);
  ASSERT_NE(state.tls_listener(), nullptr);
  EXPECT_NE(state.http_port, state.tls_port);
  EXPECT_FALSE(http_server::LoopbackListener::bind(state.http_port).has_value());
  EXPECT_FALSE(http_server::LoopbackListener::bind(state.tls_port).has_value());

  const std::string plain = "http://localhost:" + std::to_string(state.http_port) + "/";
  const std::string tls =
      "https://" + std::string(build_settings::kLocalTlsHost) + ":" + std::to_string(state.tls_port) + "/";
  EXPECT_EQ(state.localhost_http_url(), plain);
  EXPECT_EQ(state.tls_host_url(), tls);
  EXPECT_EQ(state.host_url(), plain);
  state.set_certificate(std::make_shared<Certificate>(true));
  EXPECT_TRUE(state.certificate_valid());
  EXPECT_EQ(state.host_url(), plain) << "no HTTPS server serves yet";
  state.set_tls_serving(true);
  EXPECT_EQ(state.host_url(), tls);
  state.set_certificate(std::make_shared<Certificate>(false));
  EXPECT_EQ(state.host_url(), plain);
  state.set_certificate(std::make_shared<Certificate>(true));
  state.set_tls_serving(false);
  EXPECT_EQ(state.host_url(), plain) << "after a failed HTTPS pass";

  EXPECT_EQ(state.trusted_user_agent(), std::nullopt);
  state.set_trusted_user_agent("a");
  state.set_trusted_user_agent("b");
  EXPECT_EQ(state.trusted_user_agent(), "b");

  // A second init builds a state of its own, on ports of its own, and leaves the first as it is.
  const auto other = sync(AppState::init("token-2", dir / "other", nullptr));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ((*other)->marker, "token-2");
  EXPECT_NE((*other)->http_port, state.http_port);
  EXPECT_NE((*other)->tls_port, state.tls_port);
  EXPECT_EQ(state.marker, "token-1");
  EXPECT_EQ(state.trusted_user_agent(), "b");
  EXPECT_EQ((*other)->trusted_user_agent(), std::nullopt);
}

// Each state has an event channel of its own: its download events reach its own pages, never
// those of another state in the same process.
TEST(AppState, EachStateSendsItsEventsToItsOwnChannel) {
  TempDir dir;
  const auto a = sync(AppState::init("token-a", dir / "a", nullptr));
  const auto b = sync(AppState::init("token-b", dir / "b", nullptr));
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  auto on_a = (*a)->event_hub->join([] {});
  auto on_b = (*b)->event_hub->join([] {});
  download::Metadata metadata;
  metadata.item_cfg = service_records::ItemCfg{};
  ASSERT_TRUE(sync((*a)->download_manager->add(*url::Url::parse("https://media.invalid/a.mp4"), metadata)));
  // The manager answers once its listeners have had the event: what a page gets is queued by now.
  on_a->leave();
  on_b->leave();
  const auto frame = sync(on_a->next());
  ASSERT_TRUE(frame.has_value() && *frame);
  EXPECT_EQ(**frame, R"({"type":"download","name":"Added","id":1})");
  EXPECT_EQ(sync(on_b->next()), std::nullopt);
}

}  // namespace
}  // namespace agent_backend
