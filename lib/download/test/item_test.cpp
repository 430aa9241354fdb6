/*
 * Checks how a stored download row turns into an Item and how an Item is written out as JSON. The
 * fixture inserts raw rows into a queue file through its own SQLite connection and reads them back
 * through DownloadQueue, so the decoding under test is the queue's own. Rows stay in the file for
 * the whole test, which is why each insert within a test uses a fresh id. The last tests need no
 * database: they build an Item or a time point directly and check file naming and rounding.
 */
#include "download/item.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "download/queue.hpp"
#include "support/fixtures.hpp"

namespace download {
namespace {

using test::RawRow;
using test::sync;

// Rows written straight into a real queue file, read back through the queue.
class ItemRowTest : public ::testing::Test {
 protected:
  ItemRowTest() : queue_(test::open_queue(dir_ / "queue.db")) {}

  // Returns the queue's raw answer, so a test can tell a row that fails to decode (an error) from
  // an id that does not exist (an empty optional).
  std::expected<std::optional<Item>, QueueError> read(const RawRow& row) {
    {
      // The inner scope closes this second connection before the queue reads, so the insert is
      // finished by then.
      SQLite::Database db((dir_ / "queue.db").string(), SQLite::OPEN_READWRITE);
      test::insert_raw(db, row);
    }
    return sync(queue_.get(ItemId{row.id}));
  }

  // For rows that must decode. An error and a missing row both throw, which gtest reports as a
  // failure of the running test.
  Item decoded(const RawRow& row) {
    auto item = read(row);
    if (!item || !*item) throw std::runtime_error("row did not decode");
    return std::move(**item);
  }

  // Declared before queue_ because the queue opens its file inside this directory; the reverse
  // order of destruction closes the queue first.
  test::TempDir dir_;
  DownloadQueue queue_;
};

TEST_F(ItemRowTest, ProgressNeedsBothCounts) {
  EXPECT_FALSE(decoded(RawRow{.id = 1, .downloaded = 500}).progress);
  auto item = decoded(RawRow{.id = 2, .downloaded = 500, .filesize = 900});
  EXPECT_EQ(item.progress, (Progress{500, 900}));
  EXPECT_NE(serialize_item(item).find(R"("progress":[500,900])"), std::string::npos);
  EXPECT_NE(serialize_item(decoded(RawRow{.id = 3, .filesize = 900})).find(R"("progress":null)"),
            std::string::npos);
}

TEST_F(ItemRowTest, PathAndLocalUrl) {
  auto none = decoded(RawRow{.id = 1});
  EXPECT_FALSE(none.path);
  EXPECT_FALSE(none.local_url);
  EXPECT_NE(serialize_item(none).find(R"("localUrl":null,"path":null)"), std::string::npos);

  // A relative path is kept as it is but yields no local URL.
  auto relative = decoded(RawRow{.id = 2, .path = "2.mp4"});
  EXPECT_EQ(relative.path, std::filesystem::path("2.mp4"));
  EXPECT_FALSE(relative.local_url);

  // An older-form row still gets its configuration into the local URL.
  auto absolute =
      decoded(RawRow{.id = 3, .path = "/data/content/a b.mp4", .metadata = R"({"contentKey":"k"})"});
  ASSERT_TRUE(absolute.local_url);
  // The space in the file name is percent-encoded, and the item's configuration travels as a query
  // parameter after the path.
  EXPECT_TRUE(absolute.local_url->href().starts_with("file:///data/content/a%20b.mp4?_kxvo_item_cfg_="))
      << absolute.local_url->href();
  auto carried = service_records::ItemCfg::from_url(*absolute.local_url);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->metadata->download_path, "k");
  // The same row under another id gives an equal URL, so the id plays no part in it.
  EXPECT_EQ(decoded(RawRow{.id = 4, .path = "/data/content/a b.mp4", .metadata = R"({"contentKey":"k"})"})
                .local_url,
            absolute.local_url);
}

TEST_F(ItemRowTest, StatusMustBeAnExactName) {
  EXPECT_EQ(decoded(RawRow{.id = 1, .status = "Paused"}).status, ItemStatus::Paused);
  for (std::string bad : {"paused", " Paused", ""}) {
    // Static, so it counts on across the loop: the three bad rows get ids 11, 12 and 13 and never
    // collide.
    static std::int64_t id = 10;
    auto item = read(RawRow{.id = ++id, .status = bad});
    ASSERT_FALSE(item.has_value()) << bad;
    EXPECT_NE(item.error().to_string().find("invalid value \"" + bad + "\" for enum ItemStatus"),
              std::string::npos)
        << item.error().to_string();
  }
}

TEST_F(ItemRowTest, CreatedAtAndUrlForms) {
  EXPECT_NE(serialize_item(decoded(RawRow{.id = 1, .created_at = 0})).find(R"("createdAt":0,)"),
            std::string::npos);
  // Rows hold seconds and the JSON holds milliseconds: 5 becomes 5000.
  EXPECT_NE(serialize_item(decoded(RawRow{.id = 2, .created_at = 5})).find(R"("createdAt":5000,)"),
            std::string::npos);
  EXPECT_FALSE(read(RawRow{.id = 3, .created_at = -1}).has_value());
  // Scheme and host are lowercased, while the path keeps its case.
  EXPECT_EQ(decoded(RawRow{.id = 4, .url = "HTTPS://MEDIA.Example/V.mp4"}).url.href(),
            "https://media.example/V.mp4");
  EXPECT_FALSE(read(RawRow{.id = 5, .url = "not a url"}).has_value());
  EXPECT_FALSE(read(RawRow{.id = 6, .metadata = "{"}).has_value());
}

TEST_F(ItemRowTest, PageFormWritesEveryKeyInOrderWithoutTheAccessToken) {
  auto item = decoded(RawRow{.id = 7,
                             .url = "https://media.example/v/movie.mp4",
                             .path = "/c/7.mp4",
                             .metadata = R"({"authKey":"secret","itemCfg":{"metadata":{"title":"M"}}})",
                             .status = "InProgress",
                             .downloaded = 1,
                             .filesize = 2,
                             .created_at = 3});
  const std::string json = serialize_item(item);
  EXPECT_EQ(json.find("secret"), std::string::npos);
  // The row's itemCfg has no "seekable"; decoding fills in true, so the key shows up here.
  EXPECT_EQ(json,
            R"({"id":7,"url":"https://media.example/v/movie.mp4","localUrl":")" +
                std::string(item.local_url->href()) +
                R"(","path":"/c/7.mp4","metadata":{"itemCfg":{"metadata":{"title":"M"},"seekable":true}},)"
                R"("createdAt":3000,"status":"InProgress","progress":[1,2]})");
  EXPECT_EQ(item.metadata.auth_key, "secret");  // kept in memory and in the row
  EXPECT_EQ(serialize_item_list({}), "[]");
  EXPECT_EQ(serialize_item_list({item, item}), "[" + json + "," + json + "]");
  EXPECT_EQ(serialize_item_status(ItemStatus::InProgress), R"("InProgress")");
}

TEST(ItemFileName, FromTheUrlPath) {
  struct Case {
    std::int64_t id;
    const char* url;
    const char* name;
  };
  // Only a lower-case ".drm" is stripped before the extension is taken; ".DRM" counts as the
  // extension itself. Query, fragment and dots in directory names are ignored, and mp4 is the
  // fallback.
  const Case cases[] = {
      {12, "https://m.example/v/movie.mp4", "12.mp4"},
      {12, "https://m.example/v/movie.mp4.drm", "12.mp4"},
      {12, "https://m.example/v/index.m3u8?x=1.avi#y.mkv", "12.m3u8"},
      {12, "https://m.example/v/movie", "12.mp4"},
      {12, "https://m.example/v.1/movie", "12.mp4"},
      {5, "https://m.example/", "5.mp4"},
      {5, "https://m.example/v/movie.MP4", "5.MP4"},
      {5, "https://m.example/v/movie.mp4.DRM", "5.DRM"},
  };
  for (const auto& c : cases) {
    Item item{.id = ItemId{c.id}, .url = test::parse_url(c.url)};
    EXPECT_EQ(item.file_name(), c.name) << c.url;
  }
  // An extension that a file name cannot hold is cut; the id stays in front.
  Item item{.id = ItemId{7}, .url = test::parse_url("https://m.example/v/a." + std::string(300, 'x'))};
  // "7." takes 2 characters and 253 remain of the 300, 255 in all, the usual limit for a file
  // name.
  EXPECT_EQ(item.file_name(), "7." + std::string(253, 'x'));
}

TEST(ItemTime, MillisecondsRoundHalfAwayFromTheEpoch) {
  using namespace std::chrono;
  auto at = [](auto d) { return system_clock::time_point(duration_cast<system_clock::duration>(d)); };
  // 1499 µs is 1.499 ms and gives 1, while 1500 µs gives 2. The negative pair mirrors this, which
  // rounding by floor would not: it would turn -1.499 into -2.
  EXPECT_EQ(unix_millis(at(microseconds(1499))), 1);
  EXPECT_EQ(unix_millis(at(microseconds(1500))), 2);
  EXPECT_EQ(unix_millis(at(microseconds(-1499))), -1);
  EXPECT_EQ(unix_millis(at(microseconds(-1500))), -2);
}

}  // namespace
}  // namespace download
