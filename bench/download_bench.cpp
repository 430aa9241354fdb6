// Download throughput of the agent's queue (three workers, one queue write per 16 KiB chunk)
// against `curl -o` fetching the same file from the same local fixture server in the same run,
// and the cost of the per-chunk queue write measured on its own.
//
//   bench_download [MiB]   (default 512)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "download/manager.hpp"
#include "download/queue.hpp"
#include "download/worker.hpp"
#include "file_reader/file_reader.hpp"
#include "runtime/runtime.hpp"
#include "test_http/server.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string random_body(std::size_t size) {
  std::string body(size, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const auto word = random();
    std::memcpy(body.data() + i, &word, 8);
  }
  return body;
}

// Seconds curl takes to fetch `url` into `out`; negative when it fails.
double time_curl(const std::string& url, const fs::path& out) {
  std::string program = "curl", silent = "-sS", fail = "-f", output = "-o", out_text = out.string(),
              target = url;
  char* argv[] = {program.data(), silent.data(), fail.data(), output.data(), out_text.data(),
                  target.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = seconds_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

boost::asio::awaitable<void> notify_completed(std::promise<void>* done, download::DownloadEvent event) {
  if (std::holds_alternative<download::event::Completed>(event) ||
      std::holds_alternative<download::event::Failed>(event)) {
    done->set_value();
  }
  co_return;
}

// Seconds from Add to Completed for one download through the manager; negative on failure.
double time_agent(const std::string& url, const fs::path& data_dir, std::uint64_t size) {
  fs::remove_all(data_dir);
  const fs::path content = data_dir / "content";
  auto manager = runtime::block_on(download::DownloadManager::create(content, download::make_worker_factory()));
  if (!manager) return -1;
  std::promise<void> done;
  auto finished = done.get_future();
  auto listener = [&done](download::DownloadEvent event) { return notify_completed(&done, std::move(event)); };
  runtime::block_on((*manager)->subscribe(std::move(listener)));

  download::Metadata metadata;
  metadata.item_cfg.emplace();
  const auto start = Clock::now();
  auto id = runtime::block_on((*manager)->add(url::Url::parse(url).value(), std::move(metadata)));
  if (!id) return -1;
  finished.wait();
  const double elapsed = seconds_since(start);
  auto item = runtime::block_on((*manager)->get(*id));
  const bool ok = item && *item && (*item)->status == download::ItemStatus::Completed &&
                  (*item)->path && fs::file_size(*(*item)->path) == size;
  manager->reset();
  return ok ? elapsed : -1;
}

boost::asio::awaitable<double> queue_write_cost(fs::path db, std::uint64_t writes) {
  auto queue = co_await download::DownloadQueue::create(db);
  if (!queue) co_return -1.0;
  download::Metadata metadata;
  metadata.item_cfg.emplace();
  auto url = url::Url::parse("http://127.0.0.1/v.mp4").value();
  if (!co_await queue->add(url, metadata)) co_return -1.0;
  auto claimed = co_await queue->claim_next();
  if (!claimed || !*claimed) co_return -1.0;
  const auto start = Clock::now();
  for (std::uint64_t i = 1; i <= writes; ++i) {
    if (!co_await queue->set_downloaded((*claimed)->claim, i * download::kChunkSize)) co_return -1.0;
  }
  co_return seconds_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  const std::uint64_t size = mib * 1024 * 1024;
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-download-{}", ::getpid());
  fs::create_directories(dir);

  // The source file is made at run time; the server serves it from memory.
  std::string body = random_body(size);
  {
    std::ofstream(dir / "source.bin", std::ios::binary).write(body.data(), static_cast<std::streamsize>(size));
  }
  (void)file_reader::FileReader::create({});  // the HTTP transport's global set-up, on this thread
  test_http::Server server;
  server.route("/media/source.bin", test_http::Reply::bytes(std::move(body)).chunks(256 * 1024, {}));
  const std::string url = server.url("/media/source.bin");

  constexpr int kRounds = 3;
  std::vector<double> curl_times, agent_times;
  for (int round = 0; round < kRounds; ++round) {
    const double c = time_curl(url, dir / "curl.out");
    const double a = time_agent(url, dir / "agent", size);
    if (c < 0 || a < 0) {
      fmt::print(stderr, "bench_download: a download failed (curl {:.3f}, agent {:.3f})\n", c, a);
      fs::remove_all(dir);
      return 1;
    }
    curl_times.push_back(c);
    agent_times.push_back(a);
  }
  const double curl_s = median(curl_times), agent_s = median(agent_times);
  const double curl_rate = static_cast<double>(mib) / curl_s, agent_rate = static_cast<double>(mib) / agent_s;

  const std::uint64_t chunks = (size + download::kChunkSize - 1) / download::kChunkSize;
  const double write_s = runtime::block_on(queue_write_cost(dir / "write" / "queue.db", chunks));

  fmt::print("file: {} MiB from 127.0.0.1 (median of {} rounds)\n", mib, kRounds);
  fmt::print("curl -o:        {:8.3f} s  {:8.1f} MiB/s\n", curl_s, curl_rate);
  fmt::print("agent queue:    {:8.3f} s  {:8.1f} MiB/s\n", agent_s, agent_rate);
  fmt::print("throughput ratio agent/curl: {:.3f}\n", agent_rate / curl_rate);
  if (write_s >= 0) {
    fmt::print("queue write per chunk: {:.1f} us ({} writes, {:.3f} s, {:.1f}% of the agent's time)\n",
               write_s * 1e6 / static_cast<double>(chunks), chunks, write_s, 100.0 * write_s / agent_s);
  }
  fs::remove_all(dir);
  return 0;
}
