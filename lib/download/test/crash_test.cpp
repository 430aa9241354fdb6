// The queue survives being killed at any point: reopened, every interrupted download is Pending
// again and no row is lost or duplicated.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "download/queue.hpp"
#include "support/fixtures.hpp"
#include "test_support/spawn.hpp"

namespace download {
namespace {

pid_t start_churn(const std::filesystem::path& db, const std::filesystem::path& journal, unsigned seed) {
  return test_support::spawn(DOWNLOAD_QUEUE_CHURN, {db.string(), journal.string(), std::to_string(seed)});
}

struct Journal {
  std::map<std::int64_t, std::string> added;  // id -> tag
  std::set<std::int64_t> completed, removing, removed;
};

Journal read_journal(const std::filesystem::path& path) {
  Journal j;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    std::int64_t id = 0;
    fields >> kind >> id;
    if (!fields) continue;  // a line cut short by the kill
    if (kind == "A") fields >> j.added[id];
    if (kind == "C") j.completed.insert(id);
    if (kind == "r") j.removing.insert(id);
    if (kind == "R") j.removed.insert(id);
  }
  return j;
}

TEST(QueueCrash, KilledAtRandomPointsLosesAndDuplicatesNothing) {
  test::TempDir dir;
  const auto db = dir / "queue.db";
  const auto journal_path = dir / "journal";
  std::mt19937 random(12345);
  for (unsigned round = 1; round <= 8; ++round) {
    const pid_t pid = start_churn(db, journal_path, round);
    ASSERT_GT(pid, 0);
    // A loaded machine can take long to start the helper: kill it only once it is at work.
    const auto journal_size = [&] {
      std::error_code ec;
      const auto size = std::filesystem::file_size(journal_path, ec);
      return ec ? 0 : size;
    };
    const auto size_before = journal_size();
    for (int i = 0; i < 3000 && journal_size() == size_before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper stopped by itself with " << WEXITSTATUS(status);

    auto queue = test::open_queue(db);
    auto items = test::sync(queue.list());
    ASSERT_TRUE(items.has_value()) << items.error().debug();
    const Journal journal = read_journal(journal_path);

    std::map<std::int64_t, const Item*> by_id;
    std::set<std::string> urls;
    for (const auto& item : *items) {
      EXPECT_NE(item.status, ItemStatus::InProgress) << item.id.value;
      EXPECT_TRUE(urls.insert(std::string(item.url.href())).second) << "duplicate " << item.url.href();
      by_id[item.id.value] = &item;
    }
    for (const auto& [id, tag] : journal.added) {
      auto it = by_id.find(id);
      if (journal.removed.contains(id)) {
        EXPECT_EQ(it, by_id.end()) << "removed row came back: " << id;
        continue;
      }
      if (journal.removing.contains(id)) continue;  // killed during its removal: either way
      ASSERT_NE(it, by_id.end()) << "lost row " << id << " (round " << round << ")";
      EXPECT_EQ(it->second->url.href(), "https://media.example/" + tag + ".mp4");
      EXPECT_EQ(it->second->metadata.auth_key, tag);
      if (journal.completed.contains(id)) {
        EXPECT_EQ(it->second->status, ItemStatus::Completed);
      }
    }
    // Rows the journal does not know yet can only be the last add of a round.
    std::size_t unknown = 0;
    for (const auto& [id, item] : by_id) unknown += journal.added.contains(id) ? 0 : 1;
    EXPECT_LE(unknown, static_cast<std::size_t>(round));
  }
  EXPECT_GT(read_journal(journal_path).added.size(), 0u);
}

}  // namespace
}  // namespace download
