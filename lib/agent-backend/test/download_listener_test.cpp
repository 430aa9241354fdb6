// A completed download filed in a real content library: the content key, the record written on
// the first completion and rewritten in place on the next, and the items that get no record.

#include "download_listener.hpp"

#include <fstream>
#include <map>
#include <mutex>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "agent_backend/app_state.hpp"
#include "download/manager.hpp"
#include "runtime/blocking.hpp"
#include "test_support/start.hpp"
#include "test_support/temp_dir.hpp"

namespace agent_backend {
namespace {

using test_support::sync;

download::Item item_of(std::string url, std::optional<url::Url> local_url = std::nullopt) {
  return download::Item{download::ItemId{3},
                        *url::Url::parse(url),
                        std::move(local_url),
                        std::nullopt,
                        {},
                        {},
                        download::ItemStatus::Completed,
                        std::nullopt};
}

service_records::ItemCfg cfg_from(std::string_view json) {
  return *service_records::ItemCfg::from_json(json);
}

TEST(ContentKey, IsTheDownloadPathAsItStandsElseTheDecodedMediaPath) {
  struct Case {
    std::string url;
    std::string cfg;
    std::string key;  // "!" + debug text for a refusal
  };
  const Case cases[] = {
      {"https://cdn.example/a%20b+c.mp4?x=1#f", "{}", "/a b+c.mp4"},
      {"https://cdn.example/a%20b+c.mp4?y=2", "{}", "/a b+c.mp4"},
      {"https://cdn.example/%E2%82%AC%zz.mp4", "{}", "/\xE2\x82\xAC%zz.mp4"},
      {"https://cdn.example/x.mp4", R"({"metadata":{"downloadPath":" my%20film "}})", " my%20film "},
      {"https://cdn.example/x.mp4", R"({"metadata":{"downloadPath":""}})", ""},
      {"https://cdn.example/%ff.mp4", "{}", R"(!KeyNotUtf8("/%ff.mp4"))"},
  };
  for (const auto& c : cases) {
    auto key = content_key(item_of(c.url), cfg_from(c.cfg));
    if (c.key.starts_with("!")) {
      ASSERT_FALSE(key.has_value()) << c.url;
      EXPECT_EQ("!" + key.error().debug(), c.key);
    } else {
      EXPECT_EQ(key.value_or("<refused>"), c.key) << c.url << " " << c.cfg;
    }
  }
}

class StoreTest : public testing::Test {
 protected:
  StoreTest() {
    auto library = sync(content::ContentManager::create(dir / "content.db", dir / "content"));
    AppState::Parts parts;
    parts.data_dir = dir.path();
    parts.content_manager = std::move(*library);
    state = std::make_unique<AppState>(std::move(parts));
    content::Listener listener = [this](content::ContentEvent e) -> boost::asio::awaitable<void> {
      std::lock_guard lock(mutex);
      events.push_back(e);
      co_return;
    };
    sync(state->content_manager->add_listener(std::move(listener)));
    std::filesystem::create_directories(dir / "content");
  }

  // A completed download of `media` whose file holds `bytes`.
  download::Item completed(const std::string& media, const std::string& file, const std::string& bytes,
                           const service_records::ItemCfg& cfg) {
    std::ofstream(dir / "content" / file) << bytes;
    auto local =
        service_records::ItemCfg::append_to_url(*url::file_url_from_path(dir / "content" / file), cfg);
    return item_of(media, local);
  }

  std::vector<content::ContentEvent> seen() {
    std::lock_guard lock(mutex);
    return events;
  }

  TempDir dir;
  std::unique_ptr<AppState> state;
  std::mutex mutex;
  std::vector<content::ContentEvent> events;
};

TEST_F(StoreTest, FirstCompletionAddsTheRecordAndTheNextRewritesItInPlace) {
  const auto cfg = cfg_from(R"({"metadata":{"artworkUrl":"https://img.example/a.png"},"seekable":false})");
  ASSERT_TRUE(sync(
      store_completed_download(*state, completed("https://cdn.example/f/a.mp4?q=1", "one.mp4", "abc", cfg))));
  auto first = sync(state->content_manager->list());
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 1u);
  const auto& record = first->front();
  EXPECT_EQ(record.key, "/f/a.mp4");
  EXPECT_EQ(record.url.href(), url::file_url_from_path(dir / "content" / "one.mp4")->href())
      << "no query, no fragment";
  EXPECT_EQ(record.size, 3u);
  EXPECT_EQ(record.thumbnail_url->href(), "https://img.example/a.png");
  EXPECT_FALSE(record.seekable);
  ASSERT_TRUE(record.media_url);
  EXPECT_EQ(record.media_url->href(), "https://cdn.example/f/a.mp4") << "the URL it came from, bare";
  EXPECT_EQ(seen(), std::vector{content::ContentEvent::added(record.id)});

  // The same content again, from another URL query and into another file: same row, same id.
  ASSERT_TRUE(sync(store_completed_download(
      *state, completed("https://cdn.example/f/a.mp4?q=2", "two.mp4", "abcdef", {}))));
  auto second = sync(state->content_manager->list());
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ(second->front().id, record.id);
  EXPECT_EQ(second->front().size, 6u);
  EXPECT_FALSE(second->front().thumbnail_url.has_value());
  EXPECT_EQ(second->front().media_url, record.media_url);
  EXPECT_EQ(seen(),
            (std::vector{content::ContentEvent::added(record.id), content::ContentEvent::added(record.id)}));
}

TEST_F(StoreTest, ItemsWithoutAFileOrAConfigurationGetNoRecord) {
  ASSERT_TRUE(sync(store_completed_download(*state, item_of("https://cdn.example/a.mp4"))));
  auto bare = item_of("https://cdn.example/a.mp4", *url::file_url_from_path(dir / "content" / "a.mp4"));
  ASSERT_TRUE(sync(store_completed_download(*state, bare)));
  EXPECT_EQ(sync(state->content_manager->list())->size(), 0u);
  EXPECT_TRUE(seen().empty());

  auto bad_key = completed("https://cdn.example/%ff.mp4", "x.mp4", "x", {});
  EXPECT_FALSE(sync(store_completed_download(*state, bad_key)).has_value());
  EXPECT_EQ(sync(state->content_manager->list())->size(), 0u);
}

// The start-up filing of downloads whose record was lost, on a real queue and library: rows
// written the way earlier runs left them, with their times in Unix seconds.
class UnfiledTest : public testing::Test {
 protected:
  // The managers' own connections may hold the file a moment (as the agent's do): wait as they do.
  static constexpr int kBusyTimeoutMs = 5000;

  UnfiledTest() {
    std::filesystem::create_directories(dir / "content");
    AppState::Parts parts;
    parts.data_dir = dir.path();
    parts.content_manager =
        std::move(*sync(content::ContentManager::create(dir / "content.db", dir / "content")));
    parts.download_manager = std::move(*sync(download::DownloadManager::create(dir / "content")));
    state = std::make_unique<AppState>(std::move(parts));
  }

  // A Completed download of `media` with the access token `token`, added at `added`.
  void completed(std::int64_t id, const std::string& media, const std::string& token, std::int64_t added) {
    const auto file = dir / "content" / (std::to_string(id) + ".mp4");
    std::ofstream(file) << "bytes";
    SQLite::Database db((dir / "queue.db").string(), SQLite::OPEN_READWRITE, kBusyTimeoutMs);
    SQLite::Statement q(db,
                        "INSERT INTO download (id, url, path, metadata, status, downloaded, filesize, "
                        "created_at) VALUES (?, ?, ?, ?, 'Completed', 5, 5, ?)");
    q.bind(1, id);
    q.bind(2, media);
    q.bind(3, file.string());
    q.bind(4, download::serialize_metadata({token, service_records::ItemCfg{}}));
    q.bind(5, added);
    q.exec();
  }

  // A record of `key` last filed at `filed`.
  void record(const std::string& key, const std::string& token, std::optional<std::string> media_url,
              std::int64_t filed) {
    SQLite::Database db((dir / "content.db").string(), SQLite::OPEN_READWRITE, kBusyTimeoutMs);
    SQLite::Statement q(db,
                        "INSERT INTO content (key, url, auth_key, media_url, created_at, modified_at) "
                        "VALUES (?, 'file:///elsewhere.mp4', ?, ?, ?, ?)");
    q.bind(1, key);
    q.bind(2, token);
    if (media_url) q.bind(3, *media_url);
    else q.bind(3);
    q.bind(4, filed);
    q.bind(5, filed);
    q.exec();
  }

  // key -> "token media-url" of every record.
  std::map<std::string, std::string> records() {
    std::map<std::string, std::string> out;
    const auto listed = sync(state->content_manager->list());
    for (const auto& r : *listed)
      out[r.key] = r.auth_key.value_or("-") + " " + (r.media_url ? std::string(r.media_url->href()) : "-");
    return out;
  }

  TempDir dir;
  std::unique_ptr<AppState> state;
};

TEST_F(UnfiledTest, EachKeyIsFiledFromItsNewestDownloadUnlessItsRecordIsNewer) {
  // Downloaded again after its record was filed, killed before the second filing.
  record("/a.mp4", "a1", "https://one.example/a.mp4", 150);
  completed(1, "https://one.example/a.mp4", "a1", 100);
  completed(2, "https://two.example/a.mp4", "a2", 200);
  // Two downloads, neither filed.
  completed(3, "https://one.example/b.mp4", "b1", 100);
  completed(4, "https://two.example/b.mp4", "b2", 200);
  // Filed by an earlier version, which kept no download URL.
  record("/c.mp4", "c1", std::nullopt, 300);
  completed(5, "https://one.example/c.mp4?q=1", "c1", 100);
  // Filed from a later download that has left the queue: the older one does not win it back.
  record("/d.mp4", "d2", "https://three.example/d.mp4", 300);
  completed(6, "https://one.example/d.mp4", "d1", 100);

  sync(file_unfiled_downloads(*state));
  EXPECT_EQ(records(), (std::map<std::string, std::string>{
                           {"/a.mp4", "a2 https://two.example/a.mp4"},
                           {"/b.mp4", "b2 https://two.example/b.mp4"},
                           {"/c.mp4", "c1 https://one.example/c.mp4"},
                           {"/d.mp4", "d2 https://three.example/d.mp4"},
                       }));

  // A second start changes nothing more.
  const auto filed = records();
  sync(file_unfiled_downloads(*state));
  EXPECT_EQ(records(), filed);
}

TEST_F(UnfiledTest, TheStartLooksForEveryDownloadsFileInOneJob) {
  // Downloads filed already: the start only makes sure of them. The count is the process's: the
  // download manager's own first jobs (its workers' first look at the queue) may still come in
  // while a start is measured, so the first start is not counted and a later one may only take
  // fewer jobs, never more.
  auto jobs_of_a_start = [&] {
    const auto before = runtime::blocking_jobs_posted();
    sync(file_unfiled_downloads(*state));
    return runtime::blocking_jobs_posted() - before;
  };
  record("/k0.mp4", "t", "https://one.example/k0.mp4", 200);
  completed(1, "https://one.example/k0.mp4", "t", 100);
  ASSERT_TRUE(sync(state->download_manager->list()));
  jobs_of_a_start();
  const auto with_one = jobs_of_a_start();
  for (int i = 1; i <= 30; ++i) {
    const std::string name = "/k" + std::to_string(i) + ".mp4";
    record(name, "t", "https://one.example" + name, 200);
    completed(i + 1, "https://one.example" + name, "t", 100);
  }
  EXPECT_LE(jobs_of_a_start(), with_one);
  EXPECT_EQ(records().size(), 31u);
  EXPECT_EQ(records().at("/k30.mp4"), "t https://one.example/k30.mp4");
}

}  // namespace
}  // namespace agent_backend
