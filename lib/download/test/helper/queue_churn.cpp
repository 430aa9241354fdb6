// Works the download queue in a loop until it is killed: adds, claims, progress writes, pauses,
// resumes, completions and removals. Each change is recorded in a journal once the queue has
// reported it done ("A id n", "C id", "R id"), intentions before it is tried ("r id"), so a test
// that kills this process at any point can check what the reopened file must hold.
//
//   download_queue_churn <queue.db> <journal> <seed>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "download/queue.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace download;

class Journal {
 public:
  explicit Journal(const char* path) : fd_(::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600)) {}
  ~Journal() { ::close(fd_); }
  void line(const std::string& text) {
    const std::string out = text + "\n";
    if (::write(fd_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::abort();
  }

 private:
  int fd_;
};

boost::asio::awaitable<int> churn(std::string db, Journal& journal, unsigned seed) {
  auto opened = co_await DownloadQueue::create(db);
  if (!opened) co_return 2;
  DownloadQueue queue = std::move(*opened);
  std::mt19937 random(seed);
  for (std::uint64_t n = 0;; ++n) {
    const std::string tag = std::to_string(seed) + "-" + std::to_string(n);
    auto url = url::Url::parse("https://media.example/" + tag + ".mp4");
    const Metadata metadata{.auth_key = tag, .item_cfg = std::nullopt};
    auto id = co_await queue.add(*url, metadata);
    if (!id) co_return 3;
    journal.line("A " + id->to_string() + " " + tag);

    auto claimed = co_await queue.claim_next();
    if (!claimed) co_return 4;
    if (!*claimed) continue;
    auto& run = **claimed;
    const ItemId cid = run.item.id;
    (void)co_await queue.set_filesize(run.claim, 1000);
    (void)co_await queue.set_downloaded(run.claim, random() % 1000);
    switch (random() % 5) {
      case 0:
        if (co_await queue.transition(run.claim, ItemStatus::Completed)) journal.line("C " + cid.to_string());
        break;
      case 1:
        (void)co_await queue.transition(run.claim, ItemStatus::Failed);
        (void)co_await queue.transition(cid, ItemStatus::Pending);
        break;
      case 2:
        (void)co_await queue.transition(cid, ItemStatus::Paused);
        (void)co_await queue.transition(cid, ItemStatus::Pending);
        break;
      case 3:
        journal.line("r " + cid.to_string());
        if (co_await queue.remove(cid)) journal.line("R " + cid.to_string());
        break;
      default: break;  // left InProgress, as a download cut off by the kill would be
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  Journal journal(argv[2]);
  return runtime::block_on(churn(argv[1], journal, static_cast<unsigned>(std::stoul(argv[3]))));
}
