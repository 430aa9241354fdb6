/*
 * Runs a ContentManager against a real database file and media folder and checks three things
 * after each operation: the row, the files on disk and the events sent to listeners. ManagerTest
 * registers an event log during SetUp, and taking from the log empties it, so a test sees just
 * what happened since the last take. The upsert helper consumes its own Added event, while cell()
 * and raw() go to the database directly, so stored values are checked apart from how the manager
 * decodes them. The LibraryTest cases at the end register their own listeners to check ids,
 * dispatch order and concurrency.
 */
#include "content/manager.hpp"

#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/time.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using content::ContentError;
using content::ContentEvent;
using content::ContentItem;
using content::Duration;
using content::ItemId;
using content_test::EventLog;
using content_test::LibraryTest;
using content_test::parse;

// error() is evaluated just when the check fails, because gtest streams the message in its failure
// branch; calling it on a parsed configuration would be invalid.
service_records::ItemCfg cfg_from(const char* json) {
  auto cfg = service_records::ItemCfg::from_json(json);
  EXPECT_TRUE(cfg.has_value()) << cfg.error().to_string();
  return *cfg;
}

class ManagerTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // A fatal failure inside the base SetUp returns from that function alone, so the manager is
    // checked again before it is used.
    ASSERT_TRUE(manager);
    auto listen = log.listener();
    sync(manager->add_listener(std::move(listen)));
  }

  // Files a record and returns its id, which it takes from the event because the manager's upsert
  // returns no value on success. Exactly one event may be in the log afterwards, so a test must
  // take earlier events before calling this. Added is expected even when the key already has a
  // row.
  ItemId upsert(const std::string& key, const url::Url& u,
                std::optional<service_records::ItemCfg> cfg = std::nullopt,
                std::optional<std::string> auth = std::nullopt,
                std::optional<url::Url> downloaded_from = std::nullopt) {
    auto r = sync(manager->upsert(key, u, std::move(cfg), std::move(auth), std::move(downloaded_from)));
    EXPECT_TRUE(r.has_value()) << r.error().debug();
    auto events = log.take();
    EXPECT_EQ(events.size(), 1u);
    // An empty log is given a kind that cannot match, so it fails the check instead of reaching
    // back() on an empty vector.
    EXPECT_EQ(events.empty() ? ContentEvent::Kind::Removed : events.back().kind, ContentEvent::Kind::Added);
    return events.empty() ? ItemId() : events.back().id;
  }

  // For ids that must exist. The outer result tells whether the read worked, the inner one whether
  // there was such a row.
  ContentItem get(ItemId id) {
    auto r = sync(manager->get(id));
    EXPECT_TRUE(r.has_value() && r->has_value());
    return std::move(**r);
  }

  // Reads one cell through SQL's quote(), which keeps types apart: the number 12 comes back as 12,
  // the text as '12', and a missing value as NULL. The column name is formatted in because SQL
  // cannot bind identifiers.
  std::string cell(const std::string& column, ItemId id) {
    auto db = raw();
    SQLite::Statement q(db, fmt::format("SELECT quote({}) FROM content WHERE id = ?", column));
    q.bind(1, id.value());
    return q.executeStep() ? q.getColumn(0).getString() : "<no row>";
  }

  EventLog log;
};

TEST_F(ManagerTest, UpsertStoresTheRecordAndAnnouncesIt) {
  auto media = media_file("a.mp4", "twelve bytes");
  // The same file with a query and a fragment appended, to show that both are cut off before
  // storing.
  auto with_query = parse(std::string(media.href()) + "?_kxvo_item_cfg_=xyz&x=1#t=5");
  auto cfg = cfg_from(R"({"drm":{"appId":"app","userId":"u","userData":{"z":[1],"a":"b"}},
      "metadata":{"artworkUrl":"https://img.example/a.png","downloadPath":"/films/a.mp4"},
      "subtitles":[{"src":"https://s.example/a.srt","srclang":"ko","mode":"showing"}],
      "seekable":false,"disablePlaybackRate":true})");
  auto id = upsert("/films/a.mp4", with_query, cfg, "token-1");

  EXPECT_EQ(cell("url", id), fmt::format("'{}'", media.href())) << "query and fragment are not stored";
  EXPECT_EQ(cell("size", id), "12");
  // The configuration lists "z" before "a"; the stored JSON has its keys sorted.
  EXPECT_EQ(cell("user_data", id), R"('{"a":"b","z":[1]}')");
  // The configuration's "src" and "srclang" are stored as "url" and "language".
  EXPECT_EQ(cell("subtitles", id),
            R"('[{"url":"https://s.example/a.srt","language":"ko","mode":"showing"}]')");
  EXPECT_EQ(cell("thumbnail_url", id), "'https://img.example/a.png'");
  // The token is stored as given; "token-1" need not be a readable one.
  EXPECT_EQ(cell("auth_key", id), "'token-1'");
  // Three cells joined: seekable 0, disable_playback_rate 1, use_bookmark_callback 0. The last was
  // absent from the JSON but is stored as 0, not NULL, since a configuration was passed.
  EXPECT_EQ(cell("seekable", id) + cell("disable_playback_rate", id) + cell("use_bookmark_callback", id),
            "010");

  auto item = get(id);
  EXPECT_EQ(item.key, "/films/a.mp4");
  EXPECT_EQ(item.size, 12u);
  EXPECT_FALSE(item.seekable);

  auto found = sync(manager->find_by_url(std::string(media.href())));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->id, id);
  // The lookup does not strip its argument, so the URL that was filed does not find the record;
  // the bare stored one does.
  auto not_found = sync(manager->find_by_url(std::string(with_query.href())));
  ASSERT_TRUE(not_found.has_value());
  EXPECT_FALSE(not_found->has_value()) << "the comparison is exact";

  auto listed = sync(manager->list());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, id);
}

TEST_F(ManagerTest, SecondUpsertOfAKeyUpdatesTheSameRow) {
  auto first = upsert("k", media_file("one.mp4"));
  ASSERT_TRUE(sync(manager->set_duration(first, Duration{60, 0})).has_value());
  ASSERT_TRUE(sync(manager->set_last_played_time(first, Duration{7, 0})).has_value());
  // Drops the two Updated events from the setters, so that the next upsert finds its own event
  // alone.
  log.take();
  // Moves the creation time far into the past, so a new one can be told apart without waiting for
  // the clock.
  raw().exec("UPDATE content SET created_at = 5");

  auto second = upsert("k", parse("https://cdn.example/two.mp4"),
                       cfg_from(R"({"metadata":{"artworkUrl":"https://img.example/t.png"}})"));
  EXPECT_EQ(second, first);
  auto item = get(first);
  EXPECT_EQ(item.url.href(), "https://cdn.example/two.mp4");
  // Playback data belongs to the key and survives the second filing, while URL, size, thumbnail
  // and creation time are replaced.
  EXPECT_EQ(item.duration, (Duration{60, 0}));
  EXPECT_EQ(item.last_played_time, (Duration{7, 0}));
  EXPECT_EQ(item.thumbnail_url->href(), "https://img.example/t.png");
  EXPECT_FALSE(item.size) << "not a local file";
  EXPECT_GT(item.created_at, *service_records::instant_from_unix_secs(5)) << "time of the second upsert";
  EXPECT_EQ(sync(manager->list())->size(), 1u);
}

TEST_F(ManagerTest, TheDownloadUrlIsStoredBareAndFollowsTheLatestFilingOfTheKey) {
  struct Case {
    std::optional<std::string> downloaded_from;
    std::string stored;  // the cell, quoted as SQL
  };
  // The order matters: the case without a URL comes last, so there is an earlier value in the row
  // for it to clear.
  const Case cases[] = {
      {"https://cdn.example/v/a.mp4?_kxvo_item_cfg_=xyz&x=1#t=5", "'https://cdn.example/v/a.mp4'"},
      {"https://other.example/a.mp4", "'https://other.example/a.mp4'"},
      {std::nullopt, "NULL"},  // an earlier download's URL is not left behind
  };
  const auto media = media_file("a.mp4");
  std::optional<ItemId> id;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.downloaded_from.value_or("none"));
    std::optional<url::Url> from;
    if (c.downloaded_from) from = parse(*c.downloaded_from);
    auto filed = upsert("/films/a.mp4", media, std::nullopt, "token-1", from);
    // In the first round id is empty and the value is compared with itself; from then on it must
    // equal the first round's id.
    EXPECT_EQ(filed, id.value_or(filed)) << "one row for the key";
    id = filed;
    EXPECT_EQ(cell("media_url", filed), c.stored);
    auto item = get(filed);
    // Rebuilds the quoted form from the decoded record, so the same expected text checks both the
    // cell and the reading of it.
    EXPECT_EQ(item.media_url ? "'" + std::string(item.media_url->href()) + "'" : "NULL", c.stored);
    EXPECT_EQ(item.url.href(), media.href()) << "the record's own URL stays the local file";
  }
}

TEST_F(ManagerTest, UpsertWithoutConfigurationStoresDefaults) {
  // The file is deliberately not created; a URL can be made from a path that names nothing.
  auto id = upsert("bare", *url::file_url_from_path(media_dir() / "not-there.mp4"));
  EXPECT_EQ(cell("subtitles", id), "'[]'");
  EXPECT_EQ(cell("size", id), "NULL") << "a missing file has no size, and the upsert still succeeds";
  // Six cells joined, each NULL. Without a configuration the flags are left unset rather than
  // written as 0, unlike the case where one is passed.
  EXPECT_EQ(cell("seekable", id) + cell("disable_playback_rate", id) + cell("use_bookmark_callback", id) +
                cell("user_data", id) + cell("thumbnail_url", id) + cell("auth_key", id),
            "NULLNULLNULLNULLNULLNULL");
  auto item = get(id);
  // The defaults appear on reading: NULL means on for seekable and off for the other two.
  EXPECT_TRUE(item.seekable);
  EXPECT_FALSE(item.disable_playback_rate);
  EXPECT_FALSE(item.use_bookmark_callback);
}

TEST_F(ManagerTest, SettersStoreMicrosecondsAndAnnounceUpdated) {
  auto id = upsert("k", media_file("a.mp4"));
  // Zero is a marker: if a setter touches the time, the cell no longer reads 0.
  raw().exec("UPDATE content SET modified_at = 0");

  ASSERT_TRUE(sync(manager->set_duration(id, Duration{90, 500'000'000})).has_value());
  EXPECT_EQ(cell("duration", id), "90500000");
  EXPECT_EQ(cell("modified_at", id), "0") << "the duration leaves modified_at alone";
  EXPECT_EQ(log.take(), std::vector{ContentEvent::updated(id)});

  // 345'678'900 ns is 345678.9 us; the fraction is cut, not rounded, which leaves 12345678 with
  // the 12 seconds.
  ASSERT_TRUE(sync(manager->set_last_played_time(id, Duration{12, 345'678'900})).has_value());
  EXPECT_EQ(cell("last_played_time", id), "12345678") << "the rest is dropped";
  // Unlike the duration, a new playback position counts as a modification.
  EXPECT_NE(cell("modified_at", id), "0");
  EXPECT_EQ(log.take(), std::vector{ContentEvent::updated(id)});
}

TEST_F(ManagerTest, OperationsOnAMissingIdFindNothingAndAnnounceNothing) {
  ItemId missing(42);
  // Reading a missing id succeeds with an empty result, while the changing operations below report
  // ItemNotFound.
  auto got = sync(manager->get(missing));
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());

  for (auto r : {sync(manager->remove(missing)), sync(manager->set_duration(missing, Duration{1, 0})),
                 sync(manager->set_last_played_time(missing, Duration{1, 0}))}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().debug(), "ItemNotFound(ItemId(42))");
    EXPECT_EQ(r.error().to_string(), "item not found (id: 42)");
  }
  EXPECT_TRUE(log.take().empty());
}

TEST_F(ManagerTest, RemoveDeletesTheRowAndItsFileInTheContentDirectory) {
  auto media = media_file("a.mp4");
  auto id = upsert("a", media);
  ASSERT_TRUE(sync(manager->remove(id)).has_value());
  EXPECT_EQ(log.take(), std::vector{ContentEvent::removed(id)});
  EXPECT_FALSE(fs::exists(media_dir() / "a.mp4"));
  EXPECT_EQ(cell("id", id), "<no row>");

  // A file that is already gone: the row still goes.
  auto gone = upsert("gone", media_file("gone.mp4"));
  // Deletes the file first, so the manager's own deletion finds nothing; that must not keep the
  // row alive.
  fs::remove(media_dir() / "gone.mp4");
  ASSERT_TRUE(sync(manager->remove(gone)).has_value());
  EXPECT_EQ(log.take(), std::vector{ContentEvent::removed(gone)});
}

TEST_F(ManagerTest, RemoveNeverDeletesFilesOutsideTheContentDirectory) {
  // These files must all survive. They are reached from outside the folder, through "..", through
  // a linked folder leading out, and by an http URL to a file inside it.
  std::ofstream(dir / "outside.txt") << "keep me";
  std::ofstream(dir / "content.db.bak") << "keep me";
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", media_dir() / "link-out");
  std::ofstream(dir / "elsewhere" / "x.mp4") << "keep me";
  std::ofstream(media_dir() / "served.mp4") << "local but fetched over http";

  // The second text climbs out of the folder with "..", and the third looks as if it were inside
  // until the link is resolved. The last names a file truly inside, but not by a file URL.
  const std::string outside_urls[] = {
      std::string(url::file_url_from_path(dir / "outside.txt")->href()),
      std::string(url::file_url_from_path(media_dir())->href()) + "/../content.db.bak",
      std::string(url::file_url_from_path(media_dir() / "link-out" / "x.mp4")->href()),
      "http://localhost" + std::string(url::file_url_from_path(media_dir() / "served.mp4")->pathname()),
  };
  int n = 0;
  for (const auto& text : outside_urls) {
    // The row and its event go in every case; what the location decides is whether the file is
    // deleted. A new key per round keeps the records separate.
    auto id = upsert(fmt::format("k{}", n++), parse(text));
    ASSERT_TRUE(sync(manager->remove(id)).has_value()) << text;
    EXPECT_EQ(log.take(), std::vector{ContentEvent::removed(id)});
  }
  EXPECT_TRUE(fs::exists(dir / "outside.txt"));
  EXPECT_TRUE(fs::exists(dir / "content.db.bak"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "x.mp4"));
  EXPECT_TRUE(fs::exists(media_dir() / "served.mp4")) << "only file URLs delete";
  EXPECT_TRUE(sync(manager->list())->empty());
}

TEST_F(ManagerTest, RemoveMissingDropsOnlyRecordsWhoseLocalFileIsGone) {
  auto present = upsert("present", media_file("present.mp4"));
  auto spaced = upsert("spaced", media_file("My Film.mp4"));
  // This record names the media folder itself. It exists, so the record counts as present although
  // it is no regular file.
  auto directory = upsert("dir", *url::file_url_from_path(media_dir()));
  auto web = upsert("web", parse("https://cdn.example/v.mp4"));
  auto missing = upsert("missing", media_file("missing.mp4"));
  fs::remove(media_dir() / "missing.mp4");
  // An http URL on localhost still maps to a local path, so its absence is noticed here, even
  // though remove() would not delete a file through such a URL.
  auto local_http = upsert(
      "local-http", parse("http://localhost" +
                          std::string(url::file_url_from_path(media_dir() / "nowhere.mp4")->pathname())));

  sync(manager->remove_missing());
  // The events come in the order the records were filed, and the web record is not touched because
  // it has no local path.
  EXPECT_EQ(log.take(), (std::vector{ContentEvent::removed(missing), ContentEvent::removed(local_http)}));
  std::set<std::int64_t> left;
  auto listed = sync(manager->list());
  ASSERT_TRUE(listed.has_value());
  for (const auto& item : *listed) left.insert(item.id.value());
  EXPECT_EQ(left, (std::set<std::int64_t>{present.value(), spaced.value(), directory.value(), web.value()}));
  EXPECT_TRUE(fs::exists(media_dir() / "present.mp4"));
}

TEST_F(ManagerTest, RemoveMissingChecksTheWholeLibraryInOneBlockingJob) {
  // What the start's check hands to the blocking pool stays the same from one record to hundreds.
  auto jobs_for_a_check = [&] {
    const auto before = runtime::blocking_jobs_posted();
    sync(manager->remove_missing());
    return runtime::blocking_jobs_posted() - before;
  };
  upsert("first", media_file("first.mp4"));
  // The cost with one record is measured rather than written as a number, so the test compares
  // growth and not the exact count.
  const auto with_one = jobs_for_a_check();
  // Every file exists, so neither check removes a record and the counts cover the checking alone.
  // With "first" this makes 301 rows.
  for (int i = 0; i < 300; ++i) upsert(fmt::format("k{}", i), media_file(fmt::format("m{}.mp4", i)));
  EXPECT_EQ(jobs_for_a_check(), with_one);
  EXPECT_EQ(sync(manager->list())->size(), 301u);
}

TEST_F(ManagerTest, RemoveMissingLogsAFailedRemovalAndGoesOn) {
  auto first = upsert("first", media_file("first.mp4"));
  auto second = upsert("second", media_file("second.mp4"));
  auto third = upsert("third", media_file("third.mp4"));
  for (auto name : {"first.mp4", "second.mp4", "third.mp4"}) fs::remove(media_dir() / name);

  // The second row disappears behind the library's back after the listing.
  auto path = db_path();
  // Uses the dispatch of the first removal as its moment to act: the manager waits for its
  // listeners, so the second row is gone, through a separate connection, before the manager
  // reaches it.
  content::Listener sneaky = [path, first, second](ContentEvent e) -> awaitable<void> {
    if (e.kind == ContentEvent::Kind::Removed && e.id == first) {
      SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
      SQLite::Statement del(db, "DELETE FROM content WHERE id = ?");
      del.bind(1, second.value());
      del.exec();
    }
    co_return;
  };
  sync(manager->add_listener(std::move(sneaky)));

  // The capture has to exist before the check runs, or the error would not be recorded.
  logging::CaptureForTest capture;
  sync(manager->remove_missing());
  auto errors = capture.records("content::manager", logging::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The log entry has no message text; the error is in its field "e", in debug form.
  EXPECT_EQ(errors[0].message, "");
  EXPECT_EQ(errors[0].field("e"), fmt::format("ItemNotFound(ItemId({}))", second.value()));
  // There is no event for the second record, since the manager did not remove it, and the third is
  // still handled after the failure.
  EXPECT_EQ(log.take(), (std::vector{ContentEvent::removed(first), ContentEvent::removed(third)}));
  EXPECT_TRUE(sync(manager->list())->empty());
}

TEST_F(ManagerTest, AnUndecodableRowIsLeftOutAndHidesNoOtherRecord) {
  auto good = upsert("good", media_file("good.mp4"));
  auto bad = upsert("bad", media_file("bad.mp4"));
  auto later = upsert("later", media_file("later.mp4"));
  // Makes one cell undecodable by writing past the manager, which takes thumbnails as parsed URLs.
  raw().exec(fmt::format("UPDATE content SET thumbnail_url = 'not absolute' WHERE id = {}", bad.value()));
  // Gives the cleanup at the end something to remove from in front of the bad row.
  fs::remove(media_dir() / "good.mp4");

  logging::CaptureForTest capture;
  auto listed = sync(manager->list());
  ASSERT_TRUE(listed.has_value()) << listed.error().debug();
  // list() succeeds with the rows it could decode, and the bad one is reported in the log instead
  // of failing the call.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, good);
  EXPECT_EQ((*listed)[1].id, later);
  auto errors = capture.records("content::manager", logging::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "unreadable record left out");
  EXPECT_EQ(errors[0].field("id"), std::to_string(bad.value()));
  EXPECT_TRUE(errors[0].field("e")->starts_with(R"(ColumnDecode { column: "thumbnail_url")"))
      << *errors[0].field("e");

  // The bad row itself stays: it cannot be read, so it is not removed either.
  EXPECT_FALSE(sync(manager->get(bad)).has_value());
  EXPECT_FALSE(sync(manager->remove(bad)).has_value());
  EXPECT_EQ(cell("key", bad), "'bad'") << "a failed removal leaves the row";
  EXPECT_TRUE(fs::exists(media_dir() / "bad.mp4"));
  EXPECT_TRUE(log.take().empty());

  // The start-up cleanup still walks every readable record.
  sync(manager->remove_missing());
  EXPECT_EQ(log.take(), std::vector{ContentEvent::removed(good)});
  EXPECT_EQ(cell("key", bad), "'bad'");
  EXPECT_EQ(cell("key", later), "'later'");
}

TEST_F(ManagerTest, OutOfRangeDurationsAreRefusedAndStoreNothing) {
  using content::kMaxStoredSecs;
  auto id = upsert("k", media_file("a.mp4"));
  ASSERT_TRUE(sync(manager->set_duration(id, Duration{60, 0})).has_value());
  ASSERT_TRUE(sync(manager->set_last_played_time(id, Duration{7, 0})).has_value());
  // Clears the two Updated events, so the takes in the loop see one round each.
  log.take();

  struct Case {
    Duration value;
    bool stored;
  };
  // INT64_MAX is 9223372036854775807, so as microseconds it is 9223372036854 s and 775807 us. The
  // last 999 ns are dropped, which makes the first case the largest that fits; one nanosecond more
  // is a full microsecond too many. The storable case must come first, because the refused ones
  // check that its value is still there.
  const Case cases[] = {
      {{kMaxStoredSecs, 775'807'999}, true},  // INT64_MAX microseconds
      {{kMaxStoredSecs, 775'808'000}, false}, {{kMaxStoredSecs + 1, 0}, false},
      {{10'000'000'000'000, 0}, false},  // 10^13 s, which used to wrap to a negative count
      {{UINT64_MAX, 999'999'999}, false},
  };
  for (const auto& c : cases) {
    // Each value goes through both setters, which share the same limit but write different
    // columns.
    for (bool position : {true, false}) {
      auto r =
          sync(position ? manager->set_last_played_time(id, c.value) : manager->set_duration(id, c.value));
      const std::string column = position ? "last_played_time" : "duration";
      if (c.stored) {
        ASSERT_TRUE(r.has_value()) << r.error().debug();
        EXPECT_EQ(cell(column, id), "9223372036854775807");
        EXPECT_EQ(log.take(), std::vector{ContentEvent::updated(id)});
        continue;
      }
      ASSERT_FALSE(r.has_value()) << c.value.secs;
      EXPECT_TRUE(r.error().is<ContentError::DurationOutOfRange>());
      // Just the whole seconds are reported, so the second case names the limit itself as out of
      // range: its excess is in the nanoseconds.
      EXPECT_EQ(r.error().to_string(),
                fmt::format("duration out of range ({} s; at most {} s)", c.value.secs, kMaxStoredSecs));
      EXPECT_EQ(r.error().debug(), fmt::format("DurationOutOfRange({})", c.value.secs));
      EXPECT_EQ(cell(column, id), "9223372036854775807") << "the stored value stays";
      // A refused value must not be announced as an update.
      EXPECT_TRUE(log.take().empty());
    }
  }
  auto listed = sync(manager->list());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
}

TEST_F(ManagerTest, ANegativeStoredPositionReadsAsNoneAndKeepsTheRowReadable) {
  // What earlier versions stored for a position past the column's range.
  auto id = upsert("k", media_file("a.mp4"));
  // The position is 10^19 - 2^64, which is what 10^13 seconds, counted in microseconds, becomes in
  // a signed 64-bit number that wraps.
  raw().exec(fmt::format(
      "UPDATE content SET last_played_time = -8446744073709551616, duration = -1 WHERE id = {}", id.value()));
  auto listed = sync(manager->list());
  ASSERT_TRUE(listed.has_value()) << listed.error().debug();
  ASSERT_EQ(listed->size(), 1u);
  // A negative count reads as no value instead of a decode error; an error would drop the whole
  // record from the list.
  EXPECT_EQ((*listed)[0].last_played_time, std::nullopt);
  EXPECT_EQ((*listed)[0].duration, std::nullopt);
  // The row is not stuck: a new position simply replaces the negative one.
  ASSERT_TRUE(sync(manager->set_last_played_time(id, Duration{5, 0})).has_value());
  EXPECT_EQ(get(id).last_played_time, (Duration{5, 0}));
}

TEST_F(ManagerTest, RemoveKeepsAFileThatAnotherRecordStillUses) {
  enum class Spelling { SameUrl, DotSegments, Symlink, HardLink };
  int n = 0;
  // Four ways for two records to mean one file. Comparing URL texts would catch the first at most
  // reliably; links need the files themselves compared.
  for (auto spelling : {Spelling::SameUrl, Spelling::DotSegments, Spelling::Symlink, Spelling::HardLink}) {
    const std::string name = fmt::format("f{}.mp4", n++);
    auto media = media_file(name);
    const fs::path file = media_dir() / name;
    // Stays the same path for the first two spellings, which add no directory entry of their own.
    fs::path other_path = file;
    std::optional<url::Url> other;
    switch (spelling) {
      case Spelling::SameUrl: other = media; break;
      case Spelling::DotSegments:
        other = parse(std::string(url::file_url_from_path(media_dir())->href()) + "/./x/../" + name);
        break;
      case Spelling::Symlink:
        other_path = media_dir() / ("link-" + name);
        fs::create_symlink(file, other_path);
        break;
      case Spelling::HardLink:
        other_path = media_dir() / ("hard-" + name);
        fs::create_hard_link(file, other_path);
        break;
    }
    // The link cases have set just a path so far, so their URL is made from it here.
    if (!other) other = *url::file_url_from_path(other_path);

    auto first = upsert("first-" + name, media);
    auto second = upsert("second-" + name, *other);
    // The first record goes, but its file is still in use through the second one and has to stay.
    ASSERT_TRUE(sync(manager->remove(first)).has_value());
    EXPECT_TRUE(fs::exists(file)) << other->href() << " still names it";
    ASSERT_TRUE(sync(manager->remove(second)).has_value());
    // symlink_status looks at the link itself. A plain exists() follows it and would report false
    // for a link left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(other_path))) << "the last record takes its file along";
    log.take();
  }
}

TEST_F(ManagerTest, RemoveMissingDropsARecordOnlyWhenItsFolderIsThereAndItsFileIsNot) {
  std::ofstream(dir / "plain-file") << "not a folder";
  // The folder does list this name, but the link's target does not exist, so a check that follows
  // links finds nothing.
  fs::create_symlink(media_dir() / "nothing-there.mp4", media_dir() / "dangling.mp4");
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool removed;
  };
  // A record goes when its folder can be read and lacks the name. An absent folder may be a drive
  // that is not plugged in, so losing the records for it would be wrong; in doubt the record is
  // kept.
  const Case cases[] = {
      {"present", media_dir() / "present.mp4", false},
      {"gone", media_dir() / "gone.mp4", true},
      {"folder absent (unmounted drive)", dir / "usb-drive" / "content" / "a.mp4", false},
      {"folder is a file", dir / "plain-file" / "a.mp4", false},
      {"dangling link", media_dir() / "dangling.mp4", false},
  };
  std::ofstream(media_dir() / "present.mp4") << "x";
  std::vector<std::pair<ItemId, const Case*>> ids;
  // The stored pointers stay valid because cases is a fixed array that outlives ids.
  for (const auto& c : cases) ids.emplace_back(upsert(c.name, *url::file_url_from_path(c.path)), &c);

  logging::CaptureForTest capture;
  sync(manager->remove_missing());
  for (const auto& [id, c] : ids) EXPECT_EQ(cell("key", id) == "<no row>", c->removed) << c->name;
  auto warnings = capture.records("content::manager", logging::Level::Warn);
  // One warning for each undecided record: absent folder, folder that is a file, dangling link.
  // They come in filing order, which the next checks rely on.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].message, "media file not checked; record kept");
  EXPECT_EQ(warnings[0].field("e"), "\"No such file or directory\"");
  EXPECT_EQ(warnings[1].field("e"), "\"Not a directory\"");
  // An undecided file is a warning and not an error.
  EXPECT_TRUE(capture.records("content::manager", logging::Level::Error).empty());
}

// The start reads each folder once instead of a stat per record: every record must still come out
// as its own stat tells, whatever the folder lists under that name.
TEST_F(ManagerTest, RemoveMissingJudgesEachFileAsItsOwnStatWould) {
  const fs::path other = dir / "other";
  fs::create_directories(other);
  // "Cased.mp4" is created with a capital while a record below asks for "cased.mp4", so the answer
  // depends on the file system.
  for (const fs::path& file : {media_dir() / "present.mp4", media_dir() / "Cased.mp4", other / "there.mp4"})
    std::ofstream(file) << "x";
  // Links and a subfolder are entries whose name alone does not tell what a stat would; here each
  // of them leads to something that exists.
  fs::create_symlink(media_dir() / "present.mp4", media_dir() / "link.mp4");
  fs::create_symlink(other / "there.mp4", media_dir() / "link-elsewhere.mp4");
  fs::create_hard_link(media_dir() / "present.mp4", other / "hard.mp4");
  fs::create_directory(media_dir() / "folder.mp4");
  const fs::path paths[] = {
      media_dir() / "present.mp4", media_dir() / "gone.mp4",
      media_dir() / "cased.mp4",  // another spelling of "Cased.mp4": gone where names are told by case
      media_dir() / "link.mp4",    media_dir() / "link-elsewhere.mp4",
      media_dir() / "folder.mp4",  other / "there.mp4",
      other / "hard.mp4",          other / "gone.mp4",
  };
  std::vector<std::pair<ItemId, fs::path>> ids;
  int n = 0;
  // Records enough for each folder to be read whole.
  for (int i = 0; i < 20; ++i) {
    for (const fs::path& folder : {media_dir(), other}) {
      const fs::path file = folder / fmt::format("filler-{}.mp4", i);
      std::ofstream(file) << "x";
      upsert(fmt::format("filler-{}-{}", folder.filename().string(), i), *url::file_url_from_path(file));
    }
  }
  for (const auto& path : paths)
    ids.emplace_back(upsert(fmt::format("k{}", n++), *url::file_url_from_path(path)), path);

  logging::CaptureForTest capture;
  sync(manager->remove_missing());
  for (const auto& [id, path] : ids) {
    std::error_code ec;
    // The expectation is asked of the file system instead of written down, because the "cased.mp4"
    // record is present where names ignore case and gone where they do not. exists() follows
    // links, as stat does.
    EXPECT_EQ(cell("key", id) == "<no row>", !fs::exists(path, ec)) << path;
  }
  // Two fixed answers guard the comparison above: index 1 is the file never created and index 0
  // the one that is there.
  EXPECT_EQ(cell("key", ids[1].first), "<no row>");
  EXPECT_NE(cell("key", ids[0].first), "<no row>");
  // Both folders are readable and no link dangles, so no record is left undecided.
  EXPECT_TRUE(capture.records("content::manager", logging::Level::Warn).empty());
  EXPECT_TRUE(capture.records("content::manager", logging::Level::Error).empty());
}

TEST_F(ManagerTest, NamesFilesAnswersForEveryFileAsNamesFileDoes) {
  auto named = media_file("named.mp4");
  upsert("named", named);
  // The URL has a detour through "x", a folder that need not exist, and is filed before its file
  // is created.
  upsert("spelled", parse(std::string(url::file_url_from_path(media_dir())->href()) + "/./x/../spelled.mp4"));
  std::ofstream(media_dir() / "spelled.mp4") << "x";
  std::ofstream(media_dir() / "linked.mp4") << "x";
  fs::create_symlink(media_dir() / "linked.mp4", media_dir() / "link.mp4");
  // The record names the link, while the question below is about the link's target; with the hard
  // link, likewise, the record has one name and the question uses the other.
  upsert("link", *url::file_url_from_path(media_dir() / "link.mp4"));
  std::ofstream(media_dir() / "hard.mp4") << "x";
  fs::create_hard_link(media_dir() / "hard.mp4", media_dir() / "hard-2.mp4");
  upsert("hard", *url::file_url_from_path(media_dir() / "hard-2.mp4"));
  std::ofstream(media_dir() / "unnamed.mp4") << "x";

  // The expected answers, by position. A file that does not exist gives false rather than an
  // error, and a repeated path gets its own answer each time.
  const std::vector<std::pair<fs::path, bool>> cases = {
      {media_dir() / "named.mp4", true},    {media_dir() / "spelled.mp4", true},
      {media_dir() / "linked.mp4", true},   {media_dir() / "hard.mp4", true},
      {media_dir() / "unnamed.mp4", false}, {media_dir() / "absent.mp4", false},
      {media_dir() / "named.mp4", true},  // asked twice
  };
  std::vector<fs::path> files;
  for (const auto& [file, _] : cases) files.push_back(file);
  const auto answers = sync(manager->names_files(files));
  ASSERT_TRUE(answers.has_value());
  ASSERT_EQ(answers->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ((*answers)[i], cases[i].second) << cases[i].first;
    // The single question must agree with the batch for every path.
    EXPECT_EQ(*sync(manager->names_file(cases[i].first)), cases[i].second) << cases[i].first;
  }
  // No questions give an empty list of answers, not a failure.
  EXPECT_TRUE(sync(manager->names_files({}))->empty());
}

// Ids start at 1 or above, which leaves 0 free to mean that nothing was added. Removing a does not
// free its number: the next listener gets the one after b, so an old id cannot reach a newer
// listener.
TEST_F(LibraryTest, ListenerIdsCountUpAndAreNeverReused) {
  auto noop = [](ContentEvent) -> awaitable<void> { co_return; };
  auto a = sync(manager->add_listener(noop));
  auto b = sync(manager->add_listener(noop));
  EXPECT_GE(a.value(), 1u);
  EXPECT_EQ(b.value(), a.value() + 1);
  ASSERT_TRUE(sync(manager->remove_listener(a)).has_value());
  auto c = sync(manager->add_listener(noop));
  EXPECT_EQ(c.value(), b.value() + 1);

  // Removing the same listener twice is reported, not ignored.
  auto again = sync(manager->remove_listener(a));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), fmt::format("event listener not found (id: {})", a.value()));
  EXPECT_EQ(again.error().debug(), fmt::format("EventListenerNotFound(EventListenerId({}))", a.value()));
}

TEST_F(LibraryTest, ListenersHearOnlyWhileRegisteredAndRunTogether) {
  EventLog early;
  auto early_listener = early.listener();
  auto early_id = sync(manager->add_listener(std::move(early_listener)));

  // No listener that waits for the other may hold up the other's task: each waits until it has
  // seen the other start, which only works when both run at the same time.
  auto started = std::make_shared<std::atomic<int>>(0);
  auto finished = std::make_shared<std::atomic<int>>(0);
  auto met = std::make_shared<std::atomic<int>>(0);
  auto patient = [started, finished, met](ContentEvent) -> awaitable<void> {
    started->fetch_add(1);
    // At most 2000 waits of 1 ms: if the listeners ran one after the other, the first would give
    // up after some two seconds and the test would fail instead of hanging.
    for (int i = 0; i < 2000 && started->load() < 2; ++i)
      co_await runtime::sleep(std::chrono::milliseconds(1));
    // Counts a listener that saw both started; run in sequence, the first would miss the second.
    if (started->load() == 2) met->fetch_add(1);
    finished->fetch_add(1);
  };
  auto p1 = sync(manager->add_listener(patient));
  auto p2 = sync(manager->add_listener(patient));

  auto media = media_file("a.mp4");
  ASSERT_TRUE(sync(manager->upsert("a", media, std::nullopt, std::nullopt)).has_value());
  EXPECT_EQ(finished->load(), 2) << "the operation returns after every listener";
  EXPECT_EQ(met->load(), 2);
  EXPECT_EQ(early.take().size(), 1u);

  ASSERT_TRUE(sync(manager->remove_listener(early_id)).has_value());
  ASSERT_TRUE(sync(manager->remove_listener(p1)).has_value());
  ASSERT_TRUE(sync(manager->remove_listener(p2)).has_value());
  EventLog late;
  auto late_listener = late.listener();
  sync(manager->add_listener(std::move(late_listener)));
  // In this fresh database the one record filed has id 1.
  auto id = sync(manager->get(ItemId(1)));
  ASSERT_TRUE(sync(manager->set_duration((*id)->id, Duration{3, 0})).has_value());
  EXPECT_TRUE(early.take().empty()) << "removed listeners hear nothing";
  EXPECT_EQ(late.take(), std::vector{ContentEvent::updated((*id)->id)}) << "only events after registration";
}

// A listener's task runs inside the dispatch of the change it hears of; a change of its own
// would wait for that very dispatch.
TEST_F(LibraryTest, AListenerThatAsksForAChangeFailsAtOnceInsteadOfHanging) {
  auto out = std::make_shared<std::vector<std::string>>();
  // A plain pointer, because the listener is held by the manager: a shared pointer inside it would
  // keep the manager alive through itself.
  content::ContentManager* library = manager.get();
  content::Listener asking = [library, out](ContentEvent e) -> awaitable<void> {
    // Reacts to the Added event alone, so an Updated or Removed event would not make it ask again.
    if (e.kind != ContentEvent::Kind::Added) co_return;
    auto text = [](const std::expected<void, ContentError>& r) {
      return r ? std::string("done") : r.error().debug();
    };
    auto other = *url::Url::parse("https://cdn.example/b.mp4");
    out->push_back(text(co_await library->upsert("b", other, std::nullopt, std::nullopt)));
    out->push_back(text(co_await library->set_duration(e.id, Duration{5, 0})));
    out->push_back(text(co_await library->set_last_played_time(e.id, Duration{1, 0})));
    out->push_back(text(co_await library->remove(e.id)));
    auto noop = [](ContentEvent) -> awaitable<void> { co_return; };
    // add_listener returns an id and has no room for an error, so a refusal shows as id 0.
    out->push_back((co_await library->add_listener(noop)).value() == 0 ? "not added" : "added");
    out->push_back(text(co_await library->remove_listener(content::EventListenerId(1))));
    // Reading is allowed inside a listener, since it changes nothing and has no event to dispatch.
    auto read = co_await library->get(e.id);
    out->push_back(read && *read ? "read" : "not read");
  };
  sync(manager->add_listener(asking));

  auto media = media_file("a.mp4");
  // The change that triggered the listener still succeeds; the refusals reach the listener's own
  // calls alone.
  ASSERT_TRUE(sync(manager->upsert("a", media, std::nullopt, std::nullopt)).has_value());
  EXPECT_EQ(*out,
            (std::vector<std::string>{"CalledFromListener", "CalledFromListener", "CalledFromListener",
                                      "CalledFromListener", "not added", "CalledFromListener", "read"}));
  EXPECT_EQ(ContentError::called_from_listener().to_string(),
            "content operation called from a content listener");
  auto all = sync(manager->list());
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u) << "nothing the listener asked for took effect";
  EXPECT_FALSE(all->front().duration.has_value());
}

TEST_F(LibraryTest, ConcurrentOperationsLoseNothingAndDispatchOneAtATime) {
  auto active = std::make_shared<std::atomic<int>>(0);
  auto overlapped = std::make_shared<std::atomic<bool>>(false);
  auto heard = std::make_shared<std::atomic<int>>(0);
  auto watcher = [active, overlapped, heard](ContentEvent) -> awaitable<void> {
    // fetch_add returns the count before adding, so anything but 0 means another dispatch is still
    // inside the listener.
    if (active->fetch_add(1) != 0) overlapped->store(true);
    // Holding each dispatch open for a moment gives an overlap the chance to show.
    co_await runtime::sleep(std::chrono::microseconds(200));
    heard->fetch_add(1);
    active->fetch_sub(1);
  };
  sync(manager->add_listener(watcher));

  constexpr int kTasks = 12, kEach = 15;
  // Files the one record that all workers will update, before any of them starts, and yields its
  // id.
  auto shared_id = [&] {
    auto r = sync(manager->upsert("shared", media_file("shared.mp4"), std::nullopt, std::nullopt));
    EXPECT_TRUE(r.has_value());
    return (*sync(manager->get(ItemId(1))))->id;
  }();
  // Forgets the event from filing the shared record, so that the total counts the workers' changes
  // alone.
  heard->store(0);

  // Takes everything as parameters and captures nothing: a coroutine copies its parameters into
  // its own frame, whereas captures stay in the closure object, which the coroutine may outlive.
  auto worker = [](std::shared_ptr<content::ContentManager> m, int t, ItemId shared) -> awaitable<int> {
    int ok = 0;
    for (int i = 0; i < kEach; ++i) {
      // Worker and round are both in the key, so no two tasks file the same record; the shared one
      // is where they compete.
      auto key = fmt::format("/t{}/item{}", t, i);
      auto media = *url::Url::parse(fmt::format("https://cdn.example{}", key));
      if ((co_await m->upsert(key, media, std::nullopt, std::nullopt))) ++ok;
      if ((co_await m->set_last_played_time(shared, Duration{static_cast<std::uint64_t>(i), 0}))) ++ok;
      auto got = co_await m->get(shared);
      if (got && *got) ++ok;
      // True for i = 0, 5 and 10, so each worker lists three times.
      if (i % 5 == 0) {
        auto all = co_await m->list();
        if (all) ++ok;
      }
    }
    co_return ok;
  };
  std::vector<std::future<int>> tasks;
  for (int t = 0; t < kTasks; ++t) tasks.push_back(start(worker(manager, t, shared_id)));
  int ok = 0;
  // Waits for every worker. Operations return after their listeners have finished, so the counters
  // are final once this loop ends.
  for (auto& t : tasks) ok += t.get();

  // Three successes in each of 15 rounds and three listings make 48 per worker, 576 in all.
  EXPECT_EQ(ok, kTasks * (kEach * 3 + 3)) << "every operation succeeded";
  // Each round makes two changes, an upsert and a position, so 12 * 15 * 2 = 360 events.
  EXPECT_EQ(heard->load(), kTasks * kEach * 2) << "one event per change";
  EXPECT_FALSE(overlapped->load()) << "dispatches never overlap";
  auto all = sync(manager->list());
  ASSERT_TRUE(all.has_value());
  // 180 records from the workers and the shared one.
  EXPECT_EQ(all->size(), static_cast<std::size_t>(kTasks * kEach + 1));
  // Twelve tasks run at once, but they have to share at most ten connections.
  EXPECT_LE(manager->pool().size(), 10u);
}

}  // namespace
