/*
 * Checks the path from a stored content row to what leaves the library, and the small value
 * helpers around it. RowTest writes rows as raw SQL, bypassing the manager, and decodes them with
 * ContentItem::from_row, so defaults and decode errors can be provoked cell by cell. The tests
 * after it need no database: they start from sample(), a record with just its required fields, and
 * turn it into output JSON or a player configuration. The last ones cover access token claims,
 * local paths, event JSON and error texts, each as input against exact result.
 */
#include "content/item.hpp"

#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "content/access_token.hpp"
#include "content/event.hpp"
#include "content/local_path.hpp"
#include "content/migrations.hpp"
#include "support/fixture.hpp"

namespace {

using content::ContentItem;
using content::ContentOutput;
using content::Duration;
using content_test::parse;
using content_test::token;

// A migrated in-memory table; each test inserts the row it reads.
class RowTest : public ::testing::Test {
 protected:
  // Members are initialised before the constructor body, so db is already open here although it is
  // declared at the end. EXPECT is used because gtest's ASSERT macros return from the function,
  // which a constructor does not allow.
  RowTest() { EXPECT_TRUE(db_util::run_migrations(db, content::content_migrations()).has_value()); }

  // Both arguments are pasted into the SQL behind the fixed columns, so each is either empty or
  // starts with a comma, and they must list the same number of entries: ", size" goes with ", 10".
  std::expected<ContentItem, db_util::Error> read(const std::string& columns, const std::string& values) {
    // Clearing the table lets one test call read() repeatedly: the id is fixed at 7, and the first
    // row stepped to must be the one just inserted.
    db.exec("DELETE FROM content");
    db.exec(
        fmt::format("INSERT INTO content (id, key, url, created_at, modified_at{}) "
                    "VALUES (7, 'films/a.mp4', 'file:///media/a.mp4', 1700000000, 1700000100{})",
                    columns, values));
    SQLite::Statement q(db, "SELECT * FROM content");
    EXPECT_TRUE(q.executeStep());
    return ContentItem::from_row(q);
  }

  // An in-memory database lives as long as its connection, and gtest builds a new fixture per
  // test, so no rows carry over between tests.
  SQLite::Database db{":memory:", SQLite::OPEN_READWRITE};
};

TEST_F(RowTest, NullColumnsReadAsTheirDefaults) {
  // With both strings empty the INSERT names no optional column, so what follows shows how a row
  // with just the required values reads.
  auto item = read("", "");
  ASSERT_TRUE(item.has_value()) << item.error().debug();
  EXPECT_EQ(item->id, content::ItemId(7));
  // The row holds 'films/a.mp4'; the leading slash is added while decoding.
  EXPECT_EQ(item->key, "/films/a.mp4");
  EXPECT_EQ(item->url.href(), "file:///media/a.mp4");
  EXPECT_FALSE(item->thumbnail_url);
  EXPECT_TRUE(item->subtitles.empty());
  EXPECT_FALSE(item->user_data);
  EXPECT_FALSE(item->duration);
  EXPECT_FALSE(item->last_played_time);
  EXPECT_FALSE(item->auth_key);
  EXPECT_FALSE(item->media_url);
  EXPECT_FALSE(item->size);
  // Of the three flags, this is the one that is on when nothing is stored.
  EXPECT_TRUE(item->seekable);
  EXPECT_FALSE(item->disable_playback_rate);
  EXPECT_FALSE(item->use_bookmark_callback);
  EXPECT_EQ(item->created_at, *service_records::instant_from_unix_secs(1700000000));
  // The two times inserted by read() lie 100 seconds apart, so falling back to created_at instead
  // of modified_at would show here.
  EXPECT_EQ(item->last_synced_at, item->modified_at);
}

TEST_F(RowTest, KeysAlwaysBeginWithASlash) {
  struct Case {
    const char* stored;
    const char* read;
  };
  // The slash is supplied where it is missing and not doubled where it exists; an empty key
  // becomes "/" alone.
  for (auto c : {Case{"films/a.mp4", "/films/a.mp4"}, Case{"", "/"}, Case{"/x", "/x"}}) {
    db.exec("DELETE FROM content");
    // read() fixes the key, so this test inserts its own rows and binds the key as a parameter.
    SQLite::Statement insert(db,
                             "INSERT INTO content (key, url, created_at, modified_at) "
                             "VALUES (?, 'https://cdn.example/', 1, 1)");
    insert.bind(1, c.stored);
    insert.exec();
    SQLite::Statement q(db, "SELECT * FROM content");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(ContentItem::from_row(q)->key, c.read) << c.stored;
  }
}

TEST_F(RowTest, StoredValuesReadBack) {
  auto item = read(
      ", thumbnail_url, subtitles, user_data, duration, last_played_time, auth_key, "
      "size, seekable, disable_playback_rate, use_bookmark_callback, media_url",
      ", 'HTTPS://Img.Example', '[{\"src\":\"https://s.example/a.vtt\",\"srclang\":\"en\"}]', "
      "'{\"b\":1,\"a\":[true]}', 90500000, 12345678, 'opaque', 10, 0, 1, 5, 'https://cdn.example/v/a.mp4'");
  ASSERT_TRUE(item.has_value()) << item.error().debug();
  // Parsing normalises the URL: scheme and host become lower case and the empty path becomes "/".
  EXPECT_EQ(item->thumbnail_url->href(), "https://img.example/");
  ASSERT_EQ(item->subtitles.size(), 1u);
  // This cell spells its members "src" and "srclang", while the manager stores "url" and
  // "language"; from_row has to accept both.
  EXPECT_EQ(item->subtitles[0].url.href(), "https://s.example/a.vtt");
  EXPECT_EQ(item->subtitles[0].language, "en");
  // The object was stored with "b" first. Parsed JSON dumps its keys in sorted order, so the text
  // can differ from the cell while the value is the same.
  EXPECT_EQ(item->user_data->dump(), R"({"a":[true],"b":1})");
  // The column counts microseconds and Duration holds seconds and nanoseconds: 90500000 us is 90 s
  // and 500000 us, hence 500'000'000 ns.
  EXPECT_EQ(item->duration, (Duration{90, 500'000'000}));
  EXPECT_EQ(item->last_played_time, (Duration{12, 345'678'000}));
  // The token is plain text at this level. "opaque" is not a readable access token, as the
  // AccessToken test shows, yet the row decodes.
  EXPECT_EQ(item->auth_key, "opaque");
  EXPECT_EQ(item->media_url->href(), "https://cdn.example/v/a.mp4");
  EXPECT_EQ(item->size, 10u);
  EXPECT_FALSE(item->seekable);
  EXPECT_TRUE(item->disable_playback_rate);
  EXPECT_TRUE(item->use_bookmark_callback) << "any nonzero value is on";
}

TEST_F(RowTest, UndecodableCellsFailNamingTheColumn) {
  struct Case {
    const char* column;
    const char* value;
  };
  // The values are SQL literals, inner quotes included, so a cell can hold text, a fraction, a
  // blob or an integer. The text 'null' fails for subtitles because JSON null is not a list,
  // although a row that leaves the column out reads as an empty list.
  const Case cases[] = {
      {"thumbnail_url", "'/relative/picture.png'"},
      {"subtitles", "'[{\"label\":\"no url\"}]'"},
      {"subtitles", "'null'"},
      {"user_data", "'{broken'"},
      {"duration", "'ninety'"},
      {"seekable", "1.5"},
      {"size", "x'00'"},
      {"media_url", "'/relative/a.mp4'"},
      {"media_url", "7"},
  };
  for (const auto& c : cases) {
    auto item = read(fmt::format(", {}", c.column), fmt::format(", {}", c.value));
    ASSERT_FALSE(item.has_value()) << c.column << " = " << c.value;
    // Checking the kind first matters: get() below is dereferenced on the strength of it.
    ASSERT_TRUE(item.error().is<db_util::Error::ColumnDecode>());
    EXPECT_EQ(item.error().get<db_util::Error::ColumnDecode>()->column, c.column);
  }
  db.exec("DELETE FROM content");
  // read() supplies a valid url itself, so a bad one in this required column needs its own INSERT.
  db.exec("INSERT INTO content (key, url, created_at, modified_at) VALUES ('k', 'not a url', 1, 1)");
  SQLite::Statement q(db, "SELECT * FROM content");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(ContentItem::from_row(q).error().get<db_util::Error::ColumnDecode>()->column, "url");
}

// Leaves out every optional field, so tests add just what they are about. The modification time is
// two seconds before 1970, which makes the output prove that negative times survive.
ContentItem sample() {
  return ContentItem{.id = content::ItemId(3),
                     .key = "/films/a.mp4",
                     .url = parse("file:///media/a.mp4"),
                     .created_at = *service_records::instant_from_unix_secs(1700000000),
                     .modified_at = *service_records::instant_from_unix_secs(-2)};
}

TEST(ContentOutput, EveryKeyIsWrittenInOrderWithNullsForAbsentValues) {
  auto out = ContentOutput::from_item(sample());
  auto cfg = service_records::ItemCfg::from_json(R"({"metadata":{"title":"a.mp4"}})");
  ASSERT_TRUE(cfg.has_value());
  // The written URL is not the record's bare one: it carries the player configuration. The
  // expected text is built the same way, with the title taken from the last part of the key.
  auto url = service_records::ItemCfg::append_to_url(parse("file:///media/a.mp4"), *cfg);
  // Times are written in milliseconds, so 1700000000 s becomes 1700000000000 and -2 s becomes
  // -2000. Doubled braces are fmt's escape for one literal brace.
  EXPECT_EQ(out.to_json(),
            fmt::format(R"({{"id":3,"key":"/films/a.mp4","thumbnailUrl":null,"url":"{}","size":null,)"
                        R"("duration":null,"lastPlayedTime":null,"createdAt":1700000000000,)"
                        R"("modifiedAt":-2000,"expiresOn":null}})",
                        url.href()));
  EXPECT_EQ(content::to_json(std::vector{sample(), sample()}),
            "[" + out.to_json() + "," + out.to_json() + "]");
  EXPECT_EQ(content::to_json(std::vector<ContentItem>{}), "[]");

  // Reads the configuration back out of the finished URL, to show that it survives the trip.
  auto carried = service_records::ItemCfg::from_url(parse(out.url));
  ASSERT_TRUE(carried.has_value());
  EXPECT_FALSE(carried->drm) << "no access token, no caller identity";
}

TEST(ContentOutput, DurationsAreWholeMicroseconds) {
  auto item = sample();
  item.duration = Duration{90, 500'000'000};
  item.last_played_time = Duration{0, 1'500};  // 1.5 us rounds up
  item.size = 1234;
  item.thumbnail_url = parse("https://img.example/p.png");
  auto out = ContentOutput::from_item(item);
  // Output rounds to the nearest microsecond, unlike the manager's setters, which drop the
  // remainder when storing.
  EXPECT_EQ(out.duration, 90'500'000u);
  EXPECT_EQ(out.last_played_time, 2u);
  EXPECT_EQ(out.size, 1234u);
  EXPECT_EQ(out.thumbnail_url, "https://img.example/p.png");
  // The values present are written as the integers they are, in the keys' order.
  EXPECT_EQ(
      out.to_json(),
      fmt::format(R"({{"id":3,"key":"/films/a.mp4","thumbnailUrl":"https://img.example/p.png","url":"{}",)"
                  R"("size":1234,"duration":90500000,"lastPlayedTime":2,"createdAt":1700000000000,)"
                  R"("modifiedAt":-2000,"expiresOn":null}})",
                  out.url));
}

TEST(ItemCfgOfRecord, TakesTheCallerFromTheAccessToken) {
  auto item = sample();
  // The caller's identity and the expiry come from this token's claims, whereas user_data,
  // subtitles and the flags come from the record itself.
  item.auth_key = token(R"({"appId":"app-1","userId":"u-9","env":"stage","exp":1800000000})");
  item.user_data = json::Value::parse(R"({"z":1,"a":2})");
  item.subtitles.push_back(service_records::Subtitle{.url = parse("https://s.example/a.vtt")});
  item.seekable = false;
  item.last_played_time = Duration{5, 0};

  auto cfg = item.item_cfg();
  ASSERT_TRUE(cfg.drm.has_value());
  EXPECT_EQ(cfg.drm->app_id, "app-1");
  EXPECT_EQ(cfg.drm->user_id, "u-9");
  EXPECT_EQ(cfg.drm->env, "stage");
  EXPECT_EQ(cfg.drm->user_data, item.user_data);
  ASSERT_TRUE(cfg.metadata.has_value());
  // The title is the last part of the key "/films/a.mp4".
  EXPECT_EQ(cfg.metadata->title, "a.mp4");
  EXPECT_FALSE(cfg.metadata->download_path);
  EXPECT_EQ(cfg.metadata->expires_on, service_records::instant_from_unix_secs(1800000000));
  EXPECT_EQ(cfg.metadata->last_played_time, (Duration{5, 0}));
  EXPECT_EQ(cfg.subtitles, item.subtitles);
  EXPECT_FALSE(cfg.seekable);
  EXPECT_FALSE(cfg.return_url);
  EXPECT_FALSE(cfg.origin);

  // The claim is in seconds and the output in milliseconds, so 1800000000 gains three zeros.
  EXPECT_EQ(ContentOutput::from_item(item).expires_on, 1'800'000'000'000);

  // Nothing follows the last slash of this key, so the title is present but empty.
  item.key = "/";
  EXPECT_EQ(item.item_cfg().metadata->title, "");
}

TEST(AccessToken, ReadsTheClaimsOrNothing) {
  // The unknown claim "x" is ignored rather than refused.
  auto full = content::read_access_token(token(R"({"appId":"a","userId":"u","env":"dev","exp":5,"x":[1]})"));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, (content::AccessTokenClaims{"a", "u", "dev", service_records::instant_from_unix_secs(5)}));
  // appId and userId are required; env and exp may be missing and then stay empty.
  auto bare = content::read_access_token(token(R"({"appId":"a","userId":"u"})"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->env);
  EXPECT_FALSE(bare->expires_on);

  // One flaw is enough to refuse the whole token: text without the dotted parts, a missing userId,
  // a fractional exp, a payload that is an array, or one part too many.
  for (const std::string& bad : {std::string("opaque"), std::string("a.b"), token(R"({"appId":"a"})"),
                                 token(R"({"appId":"a","userId":"u","exp":1.5})"), token("[1]"),
                                 token(R"({"appId":"a","userId":"u"})") + ".extra"}) {
    EXPECT_FALSE(content::read_access_token(bad).has_value()) << bad;
  }
}

TEST(LocalPath, FileUrlsAndLocalHostsOnly) {
  struct Case {
    const char* url;
    // Empty means the URL must yield no path.
    std::optional<const char*> path;
  };
  // The host decides: none or localhost is local, a named server is not. Escapes are decoded, so
  // %20 becomes a space, but an encoded slash or NUL is refused, since decoding it would change
  // which file the path names.
  const Case cases[] = {
      {"file:///media/My%20Film.mp4", "/media/My Film.mp4"},
      {"file://localhost/media/a.mp4", "/media/a.mp4"},
      {"http://localhost/media/a.mp4", "/media/a.mp4"},  // the scheme plays no part here
      {"https://cdn.example/media/a.mp4", std::nullopt},
      {"file://server/share/a.mp4", std::nullopt},
      {"mailto:someone@example.org", std::nullopt},
      {"file:///media/a%2Fb.mp4", std::nullopt},
      {"file:///media/a%00.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = content::local_path_from_url(parse(c.url));
    if (c.path) {
      ASSERT_TRUE(path.has_value()) << c.url;
      EXPECT_EQ(path->string(), *c.path);
    } else {
      EXPECT_FALSE(path.has_value()) << c.url;
    }
  }
}

TEST(ContentEvent, JsonIsTaggedByName) {
  EXPECT_EQ(content::to_json(content::ContentEvent::removed(content::ItemId(7))),
            R"({"name":"Removed","id":7})");
  EXPECT_EQ(content::to_json(content::ContentEvent::added(content::ItemId(5))), R"({"name":"Added","id":5})");
  EXPECT_EQ(content::to_json(content::ContentEvent::updated(content::ItemId(1))),
            R"({"name":"Updated","id":1})");

  // A message that puts its own member first, as the page channel does.
  json::Writer w;
  w.begin_object();
  w.key("type");
  w.string("content");
  // Writes just the members, without braces, so the caller opens and closes the object and may put
  // its own members around them.
  content::write_event_members(w, content::ContentEvent::added(content::ItemId(5)));
  w.end_object();
  EXPECT_EQ(std::move(w).str(), R"({"type":"content","name":"Added","id":5})");
}

TEST(ContentError, TextsAndDebugForms) {
  using content::ContentError;
  // to_string() gives a sentence for people, while debug() names the kind of error and the typed
  // id. fmt formats an error as its to_string() text.
  EXPECT_EQ(ContentError::item_not_found(content::ItemId(42)).to_string(), "item not found (id: 42)");
  EXPECT_EQ(ContentError::item_not_found(content::ItemId(7)).debug(), "ItemNotFound(ItemId(7))");
  auto listener = ContentError::event_listener_not_found(content::EventListenerId(1));
  EXPECT_EQ(listener.to_string(), "event listener not found (id: 1)");
  EXPECT_EQ(ContentError::event_listener_not_found(content::EventListenerId(3)).debug(),
            "EventListenerNotFound(EventListenerId(3))");
  auto db = ContentError::database_failure(db_util::Error::pool_timed_out());
  // The database's own text passes through unchanged; debug() is where the wrapping shows.
  EXPECT_EQ(db.to_string(), "pool timed out while waiting for an open connection");
  EXPECT_EQ(db.debug(), "DatabaseFailure(PoolTimedOut)");
  EXPECT_EQ(fmt::format("{}", listener), "event listener not found (id: 1)");
}

}  // namespace
