#include "download/stray_files.hpp"

#include <sys/xattr.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "support/fixtures.hpp"

namespace download {
namespace {

namespace fs = std::filesystem;
using test::sync;

void touch(const fs::path& path) { std::ofstream(path, std::ios::binary) << "partial"; }

std::set<std::string> names(const std::vector<fs::path>& paths) {
  std::set<std::string> out;
  for (const auto& path : paths) out.insert(path.filename());
  return out;
}

// Items 1 to 5 were added and 2, 4 and 5 removed: only the download files of the removed items
// are stray, never a file an item names (its download file, path or final name), one of an id
// the queue never gave, a finished medium, or anything named otherwise.
TEST(StrayFiles, AreTheDownloadFilesOfRemovedItemsAlone) {
  test::TempDir dir;
  const fs::path content = dir.path() / "content";
  fs::create_directories(content);
  auto queue = test::open_queue(dir.path() / "queue.db");
  EXPECT_EQ(sync(queue.last_issued_id()), ItemId{0});

  Metadata keyed;
  keyed.item_cfg.emplace().metadata.emplace().download_path = "2.mp4";
  for (const auto& [url, metadata] :
       std::vector<std::pair<std::string, Metadata>>{{"https://m.example/v/a.mp4", {}},
                                                     {"https://m.example/v/b.mkv", {}},
                                                     {"https://m.example/v/c.mp4", keyed},
                                                     {"https://m.example/v/d.mp4", {}},
                                                     {"https://m.example/v/e.", {}}}) {
    ASSERT_TRUE(sync(queue.add(test::parse_url(url), metadata)));
  }
  for (const std::int64_t id : {2, 4, 5}) ASSERT_TRUE(sync(queue.remove(ItemId{id})));
  EXPECT_EQ(sync(queue.last_issued_id()), ItemId{5});

  for (const char* name :
       {"1.mp4", "2.mkv", "2.mp4", "4.mp4", "5.", "6.mp4", "05.mp4", "-4.mp4", "+4.mp4", "4", "4.part.mp4",
        "4x.mp4", "_v_d.mp4", "queue.db", "queue.db-wal", "queue.db-shm", "content.db-journal"})
    touch(content / name);
  fs::create_directory(content / "4.dir");
  fs::create_symlink(dir.path() / "elsewhere.mp4", content / "4.avi");
  touch(dir.path() / "elsewhere.mp4");

  std::set<std::string> expected{"2.mkv", "4.mp4", "5."};
  constexpr std::string_view kKey = "/v/d.mp4";
  if (::setxattr((content / "4.mp4").c_str(), "user.content_key", kKey.data(), kKey.size(), 0) == 0)
    expected.erase("4.mp4");  // a finished medium, where the file system keeps the mark
  auto stray = sync(find_stray_files(queue, content));
  ASSERT_TRUE(stray) << stray.error().debug();
  EXPECT_EQ(names(*stray), expected);

  // A folder that is not there holds nothing stray.
  stray = sync(find_stray_files(queue, dir.path() / "none"));
  ASSERT_TRUE(stray);
  EXPECT_TRUE(stray->empty());
}

// A download renamed to its final name whose item was removed before it recorded that name:
// such finished media that no item names are found, whatever their names; a medium an item
// still names (its path, its final name or own variant, which a resume completes), a file
// without the key or a link is not.
TEST(UnnamedMedia, AreTheKeyedFilesNoItemNames) {
  test::TempDir dir;
  const fs::path content = dir.path() / "content";
  fs::create_directories(content);
  auto queue = test::open_queue(dir.path() / "queue.db");
  for (const char* url :
       {"https://m.example/v/a.mp4", "https://m.example/v/b.mp4", "https://m.example/v/c.mp4"})
    ASSERT_TRUE(sync(queue.add(test::parse_url(url), {})));
  ASSERT_TRUE(sync(queue.remove(ItemId{2})));

  constexpr std::string_view kKey = "/v/x.mp4";
  const auto keyed = [&](const char* name) {
    touch(content / name);
    return ::setxattr((content / name).c_str(), "user.content_key", kKey.data(), kKey.size(), 0) == 0;
  };
  if (!keyed("_v_b.mp4")) GTEST_SKIP() << "no extended attributes on this file system";
  for (const char* name : {"2.mp4", "_v_a.mp4", "_v_c (3).mp4", "1.mp4", "other.mkv"})
    ASSERT_TRUE(keyed(name));
  touch(content / "_v_unkeyed.mp4");
  fs::create_symlink(content / "other.mkv", content / "link.mkv");

  auto media = sync(find_unnamed_media(queue, content));
  ASSERT_TRUE(media) << media.error().debug();
  EXPECT_EQ(names(*media), (std::set<std::string>{"_v_b.mp4", "2.mp4", "other.mkv"}));
}

// The medium of a removed item renamed to its final name before its record failed: found under
// that name when it carries the item's own content key, and kept once another item names it.
TEST(LeftMedia, AreTheRemovedItemsOwnFinishedFilesThatNoItemNames) {
  test::TempDir dir;
  const fs::path content = dir.path() / "content";
  fs::create_directories(content);
  auto queue = test::open_queue(dir.path() / "queue.db");
  ASSERT_TRUE(sync(queue.add(test::parse_url("https://m.example/v/a.mp4"), {})));
  auto removed = sync(queue.get(ItemId{1}));
  ASSERT_TRUE(removed && *removed);
  ASSERT_TRUE(sync(queue.remove(ItemId{1})));

  const auto keyed = [&](const char* name, std::string_view key) {
    touch(content / name);
    return ::setxattr((content / name).c_str(), "user.content_key", key.data(), key.size(), 0) == 0;
  };
  if (!keyed("_v_a.mp4", "/v/a.mp4")) GTEST_SKIP() << "no extended attributes on this file system";
  ASSERT_TRUE(keyed("_v_a (1).mp4", "/v/other.mp4"));

  auto left = sync(find_left_media(queue, content, **removed));
  ASSERT_TRUE(left) << left.error().debug();
  EXPECT_EQ(names(*left), std::set<std::string>{"_v_a.mp4"});

  // The same medium downloaded again: the file is that item's now.
  ASSERT_TRUE(sync(queue.add(test::parse_url("https://m.example/v/a.mp4"), {})));
  left = sync(find_left_media(queue, content, **removed));
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
}

}  // namespace
}  // namespace download
