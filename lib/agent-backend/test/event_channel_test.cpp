// The frames of the event channel and the log lines of what a page sends.

#include "event_channel.hpp"

#include <gtest/gtest.h>

#include "log/log.hpp"

namespace agent_backend {
namespace {

// Frames are compared as text, so the order is fixed as well: type, name, id, then the event's own
// fields.
TEST(EventChannel, FramesAreCompactObjectsTaggedByTypeThenName) {
  download::Item removed{download::ItemId{4},
                         *url::Url::parse("https://cdn.example/a.mp4"),
                         std::nullopt,
                         std::nullopt,
                         {},
                         {},
                         download::ItemStatus::Paused,
                         download::Progress{10, 20}};
  // The token is set so that the serialized item has something to leave out; the search at the end
  // of the test would prove nothing without it.
  removed.metadata.auth_key = "secret-token";
  removed.metadata.item_cfg = service_records::ItemCfg{};
  struct Case {
    BackendEvent event;
    std::string frame;
  };
  const Case cases[] = {
      {download::DownloadEvent{download::event::Added{download::ItemId{12}}},
       R"({"type":"download","name":"Added","id":12})"},
      {download::DownloadEvent{download::event::Downloading{download::ItemId{12}, 1048576, 7340032}},
       R"({"type":"download","name":"Downloading","id":12,"downloaded":1048576,"filesize":7340032})"},
      {download::DownloadEvent{
           download::event::Failed{download::ItemId{3}, download::make_download_error("gone")}},
       R"({"type":"download","name":"Failed","id":3,"error":"gone"})"},
      {content::ContentEvent::updated(content::ItemId{5}), R"({"type":"content","name":"Updated","id":5})"},
      {content::ContentEvent::removed(content::ItemId{-1}), R"({"type":"content","name":"Removed","id":-1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_backend_event(c.event), c.frame);

  // A canceled event carries the whole item. Its start is compared exactly, and the rest is
  // searched for the token.
  const auto canceled = serialize_backend_event(
      download::DownloadEvent{download::event::Canceled{download::ItemId{4}, removed}});
  EXPECT_TRUE(canceled.starts_with(
      R"({"type":"download","name":"Canceled","id":4,"item":{"id":4,"url":"https://cdn.example/a.mp4",)"))
      << canceled;
  EXPECT_EQ(canceled.find("secret-token"), std::string::npos)
      << "the access token stays out of the page's view";
}

// Each message must give one Info line and the right return value, which is true for the two Close
// cases and false for the others.
TEST(EventChannel, PageMessagesAreLoggedByKindAndCutShort) {
  using Kind = http_server::WsMessage::Kind;
  const http_server::Peer peer{"127.0.0.1", 5555};
  struct Case {
    http_server::WsMessage message;
    std::string line;
    bool stop;
  };
  // A text of 1000 bytes is logged as its first 256, followed by dots and the full size, so a page
  // cannot flood the log with one message.
  const std::string big(1000, 'a');
  const Case cases[] = {
      {{Kind::Text, "hello", std::nullopt}, R"(>>> 127.0.0.1:5555 sent str: "hello")", false},
      {{Kind::Text, big, std::nullopt},
       ">>> 127.0.0.1:5555 sent str: \"" + big.substr(0, 256) + "\"... (1000 bytes)",
       false},
      {{Kind::Binary, "\x01\x02", std::nullopt}, ">>> 127.0.0.1:5555 sent 2 bytes: [1, 2]", false},
      {{Kind::Ping, "\x01", std::nullopt}, ">>> 127.0.0.1:5555 sent ping with [1]", false},
      {{Kind::Pong, "", std::nullopt}, ">>> 127.0.0.1:5555 sent pong with []", false},
      {{Kind::Close, "bye", 1000}, ">>> 127.0.0.1:5555 sent close with code 1000 and reason `bye`", true},
      {{Kind::Close, "", std::nullopt},
       ">>> 127.0.0.1:5555 somehow sent close message without CloseFrame",
       true},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps earlier lines out, so the count of one speaks for this
    // message alone.
    logging::CaptureForTest log;
    EXPECT_EQ(log_ws_message(c.message, peer), c.stop) << c.line;
    auto lines = log.records("agent_backend::router::ws", logging::Level::Info);
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(lines[0].message, c.line);
  }
  logging::CaptureForTest log;
  // 300 bytes are enough to be cut. The test checks that the list ends in dots, not at which byte
  // the cut falls.
  log_ws_message({Kind::Binary, std::string(300, '\x07'), std::nullopt}, peer);
  EXPECT_TRUE(log.records().at(0).message.ends_with("7, 7, ...]")) << "only the first bytes are shown";
}

}  // namespace
}  // namespace agent_backend
