/*
 * Checks the pieces of a local stream URL and then the whole: the file name taken from the media
 * URL, the seconds written into the fragment, and the start position chosen from the fragment or
 * the content record. The start position cases use a real content library, where a helper adds a
 * record with a chosen position and modification time. The last test builds complete URLs and
 * switches the backend from HTTP to HTTPS midway to see the base change.
 */
#include "playback/stream_url.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "support/fixture.hpp"

namespace playback::test {
namespace {

TEST(StreamUrlTest, FileNames) {
  // The name is the last path segment without a final ".drm". It is empty when nothing is left,
  // and percent escapes stay as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"https://m.example/media/clip.mp4.drm", "clip.mp4"},
      {"https://m.example/media/clip.mp4", "clip.mp4"},
      {"https://m.example/media/", ""},
      {"https://m.example/.drm", ""},
      {"file:///home/u/My%20clip.mp4", "My%20clip.mp4"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(stream_file_name(parse(url)), name) << url;
}

TEST(StreamUrlTest, FragmentSeconds) {
  // Whole seconds have no decimal point and trailing zeros are dropped, yet a single nanosecond
  // still shows, with nine decimals.
  const std::pair<Duration, const char*> cases[] = {
      {Duration::from_secs(12), "12"},     {Duration{12, 500'000'000}, "12.5"},
      {Duration::from_millis(1), "0.001"}, {Duration{95, 500'000'000}, "95.5"},
      {Duration::from_secs(120), "120"},   {Duration{0, 1}, "0.000000001"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(fragment_seconds(d), text);
}

class StartPositionTest : public PlaybackTest {
 protected:
  // A session for `media` (with the fragment given) whose content record, when asked for, has
  // the last played time and modification time given.
  std::optional<Duration> start(std::string fragment, std::optional<Duration> record_position,
                                std::optional<std::int64_t> modified_at) {
    PlaybackSession::Parts parts{.id = "s", .url = parse("https://m.example/v/a.mp4" + fragment)};
    // The modification time decides whether there is a record at all; without it the session has
    // no content id and record_position is ignored.
    if (modified_at) {
      auto id = add_record(record_position, *modified_at);
      parts.content_id = id;
    }
    PlaybackSession session(std::move(parts));
    return run(start_position(session, *backend));
  }

  std::int64_t add_record(std::optional<Duration> position, std::int64_t modified_at) {
    // A new key each time, because the cases of one test share a library and a repeated key would
    // not stand for a separate record.
    const auto key = "/k" + std::to_string(next_++);
    EXPECT_TRUE(run(library().upsert(key, parse("file:///m" + key), std::nullopt, std::nullopt)));
    auto items = run(library().list());
    // Relies on the list ending with the record just added.
    const auto id = items->back().id;
    if (position) {
      EXPECT_TRUE(run(library().set_last_played_time(id, *position)));
    }
    // Written straight to the table and after the position, so that the time under test is the
    // last one stored.
    auto job = [id, modified_at](SQLite::Database& db) {
      SQLite::Statement q(db, "UPDATE content SET modified_at = ? WHERE id = ?");
      q.bind(1, modified_at);
      q.bind(2, id.value());
      return q.exec();
    };
    EXPECT_TRUE(run(library().pool().run(std::move(job))));
    return id.value();
  }

  int next_ = 0;
};

TEST_F(StartPositionTest, FromTheFragmentTheServiceOrTheRecord) {
  const std::int64_t s = 1'700'000'000;
  // The fragment's position is 100 s, stamped with the same second s that the records'
  // modification times are measured against.
  const auto synced = "#t=100;synced_at=" + std::to_string(s);
  struct Case {
    std::string fragment;
    std::optional<Duration> record_position;
    std::optional<std::int64_t> modified_at;
    std::optional<Duration> expected;
  };
  // The record's 200 s wins only if it was modified after synced_at: at s + 500 it does, at
  // exactly s the fragment's 100 s stays. A record without a position never wins. A synced_at of
  // -1 or with no value does not let the record win either, while a leading plus is accepted. A
  // bad later t spoils an earlier good one, so "#t=10;t=x" gives no position.
  const Case cases[] = {
      {"#t=95.5", std::nullopt, std::nullopt, Duration{95, 500'000'000}},
      {"#t=9.5e1", std::nullopt, std::nullopt, Duration{95, 0}},
      {"#t=abc", std::nullopt, std::nullopt, std::nullopt},
      {"#t=-5", std::nullopt, std::nullopt, std::nullopt},
      {"#t=10;t=x", std::nullopt, std::nullopt, std::nullopt},
      {"#x=1", Duration::from_secs(7), s, Duration::from_secs(7)},
      {"#", std::nullopt, std::nullopt, std::nullopt},
      {synced, Duration::from_secs(200), s + 500, Duration::from_secs(200)},
      {synced, Duration::from_secs(200), s, Duration::from_secs(100)},
      {synced, std::nullopt, s + 500, Duration::from_secs(100)},
      {"#t=100;synced_at=+" + std::to_string(s), Duration::from_secs(200), s + 500, Duration::from_secs(200)},
      {"#t=100;synced_at=-1", Duration::from_secs(200), s + 500, Duration::from_secs(100)},
      {"#t=100;synced_at=", Duration::from_secs(200), s + 500, Duration::from_secs(100)},
      {"", Duration::from_secs(42), s, Duration::from_secs(42)},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(start(c.fragment, c.record_position, c.modified_at), c.expected) << c.fragment;
}

TEST_F(StartPositionTest, BaseQueryAndFragmentOfTheUrl) {
  PlaybackSession::Parts parts{.id = "id-1", .url = parse("https://m.example/v/clip.mp4.drm?x=1#t=95.5")};
  // Built from a copy of parts, so the changes made to parts further down do not reach this
  // session.
  PlaybackSession anonymous(parts);
  // Before the HTTPS side serves, every stream goes to the plain server.
  EXPECT_EQ(run(build_stream_url(anonymous, *backend)).href(),
            "http://localhost:5225/stream/clip.mp4?playback-session=id-1&fallback=" +
                std::to_string(5225 ^ fallback_port_mask()) + "#t=95.5");

  parts.request_identity =
      CallerIdentity{"app-1", "user-1", parse("https://m.example/v/clip.mp4.drm"), std::nullopt};
  // Without a fragment, and with no content record to ask, the stream URL gets no "#t=" part.
  parts.url = parse("https://m.example/v/clip.mp4");
  PlaybackSession identified(parts);
  EXPECT_EQ(run(build_stream_url(identified, *backend)).href(),
            "http://localhost:5225/stream/clip.mp4?playback-session=id-1&fallback=" +
                std::to_string(5225 ^ fallback_port_mask()));
  // Sessions are not rebuilt after this: the base is asked from the backend on each call, so the
  // same two sessions now get HTTPS URLs.
  backend->certificate_valid = true;
  EXPECT_TRUE(run(build_stream_url(identified, *backend))
                  .href()
                  .starts_with("https://local.agent.test:5226/stream/"));
  // Only the base moves to port 5226; the fallback still carries 5225, the plain server's port.
  EXPECT_EQ(run(build_stream_url(anonymous, *backend)).href(),
            "https://local.agent.test:5226/stream/clip.mp4?playback-session=id-1&fallback=" +
                std::to_string(5225 ^ fallback_port_mask()) + "#t=95.5");
}

}  // namespace
}  // namespace playback::test
