// Download throughput of the agent's queue (one statement per 16 KiB chunk) against `curl -o` and
// aria2c fetching the same file from nginx on 127.0.0.1 in the same run, every file checked by
// SHA-256, and what a chunk costs, part by part.
//
//   bench_download [MiB ...]   (default 256 1024)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "download/manager.hpp"
#include "download/options.hpp"
#include "download/queue.hpp"
#include "file_reader/file_reader.hpp"
#include "runtime/runtime.hpp"
#include "support/nginx_source.hpp"
#include "support/random_file.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr int kRounds = 3;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string sha256_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "missing";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Seconds the program takes; negative when it fails.
double time_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = seconds_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

double time_curl(const std::string& url, const fs::path& out) {
  return time_program({"curl", "-sS", "-f", "-o", out.string(), url});
}

double time_aria2c(const std::string& url, const fs::path& out) {
  return time_program({"aria2c", "-q", "--allow-overwrite=true", "--auto-file-renaming=false", "-d",
                       out.parent_path().string(), "-o", out.filename().string(), url});
}

boost::asio::awaitable<void> notify_finished(std::promise<void>* done, download::DownloadEvent event) {
  if (std::holds_alternative<download::event::Completed>(event) ||
      std::holds_alternative<download::event::Failed>(event)) {
    done->set_value();
  }
  co_return;
}

// Seconds from Add to Completed for one download through the manager; negative on failure. The
// finished file is left at `*finished`.
double time_agent(const std::string& url, const fs::path& data_dir, fs::path* finished) {
  fs::remove_all(data_dir);
  auto manager = runtime::block_on(download::DownloadManager::create(data_dir / "content"));
  if (!manager) return -1;
  std::promise<void> done;
  auto ended = done.get_future();
  auto listener = [&done](download::DownloadEvent event) { return notify_finished(&done, std::move(event)); };
  runtime::block_on((*manager)->subscribe(std::move(listener)));

  download::Metadata metadata;
  metadata.item_cfg.emplace();
  const auto start = Clock::now();
  auto id = runtime::block_on((*manager)->add(url::Url::parse(url).value(), std::move(metadata)));
  if (!id) return -1;
  ended.wait();
  const double elapsed = seconds_since(start);
  auto item = runtime::block_on((*manager)->get(*id));
  const bool ok = item && *item && (*item)->status == download::ItemStatus::Completed && (*item)->path;
  if (ok) *finished = *(*item)->path;
  manager->reset();
  return ok ? elapsed : -1;
}

// The parts of a chunk's cost, each measured alone over `chunks` chunks, in seconds per chunk.
struct ChunkCosts {
  double statement = -1;     // the UPDATE ... RETURNING and its commit, back to back, locks held
  double queue_call = -1;    // set_downloaded from a task: acquire, blocking hop, statement
  double file_write = -1;    // one 16 KiB write()
  double network_read = -1;  // reading the body from nginx through the content reader
};

boost::asio::awaitable<void> measure_queue(const fs::path& db, std::uint64_t chunks, ChunkCosts* costs) {
  auto queue = co_await download::DownloadQueue::create(db);
  if (!queue) co_return;
  download::Metadata metadata;
  metadata.item_cfg.emplace();
  if (!co_await queue->add(url::Url::parse("http://127.0.0.1/v.mp4").value(), metadata)) co_return;
  auto claimed = co_await queue->claim_next();
  if (!claimed || !*claimed) co_return;
  const auto& claim = (*claimed)->claim;

  auto run = [chunks](download::ClaimSession& session) -> std::expected<double, download::QueueError> {
    const auto held = session.hold_locks();  // as a download's store job does
    const auto start = Clock::now();
    for (std::uint64_t i = 1; i <= chunks; ++i) {
      if (auto stored = session.set_downloaded(i * download::kChunkSize); !stored)
        return std::unexpected(stored.error());
    }
    return seconds_since(start) / static_cast<double>(chunks);
  };
  if (auto alone = co_await queue->with_claim(claim, std::move(run))) costs->statement = *alone;

  const auto calls = std::min<std::uint64_t>(chunks, 20'000);
  const auto start = Clock::now();
  for (std::uint64_t i = 1; i <= calls; ++i) {
    if (!co_await queue->set_downloaded(claim, i * download::kChunkSize)) co_return;
  }
  costs->queue_call = seconds_since(start) / static_cast<double>(calls);
}

boost::asio::awaitable<void> measure_read(std::string url, std::uint64_t chunks, ChunkCosts* costs) {
  auto reader = file_reader::FileReader::create({});
  if (!reader) co_return;
  const auto start = Clock::now();
  auto source = co_await file_reader::open_media_source(*reader, url::Url::parse(url).value(), 0,
                                                        file_reader::kOpenEnd);
  if (!source) co_return;
  std::vector<char> buffer(download::kChunkSize);
  for (;;) {
    auto n = co_await source->reader->read(std::span<char>(buffer.data(), buffer.size()));
    if (!n) co_return;
    if (*n == 0) break;
  }
  costs->network_read = seconds_since(start) / static_cast<double>(chunks);
}

double measure_write(const fs::path& path, std::uint64_t chunks) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  std::vector<char> buffer(download::kChunkSize, 'x');
  const auto start = Clock::now();
  for (std::uint64_t i = 0; i < chunks; ++i) {
    if (::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) break;
  }
  const double per_chunk = seconds_since(start) / static_cast<double>(chunks);
  ::close(fd);
  fs::remove(path);
  return per_chunk;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double us(double seconds) { return seconds * 1e6; }

// One file size: three rounds of curl, aria2c and the agent, then the chunk cost parts.
bool run_size(std::uint64_t mib, const fs::path& dir, const bench::NginxSource& nginx) {
  const std::uint64_t size = mib * 1024 * 1024;
  const std::string name = fmt::format("source-{}.bin", mib);
  const fs::path source = dir / "www" / name;
  write_random_file(source, size);
  const std::string expected = sha256_of(source);
  const std::string url = nginx.url(name);

  std::vector<double> curl_times, aria_times, agent_times;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path curl_out = dir / "curl.out", aria_out = dir / "aria" / "aria.out";
    fs::create_directories(aria_out.parent_path());
    fs::path agent_out;
    const double c = time_curl(url, curl_out);
    const double a = time_aria2c(url, aria_out);
    const double g = time_agent(url, dir / "agent", &agent_out);
    const bool intact = c >= 0 && a >= 0 && g >= 0 && sha256_of(curl_out) == expected &&
                        sha256_of(aria_out) == expected && sha256_of(agent_out) == expected;
    fs::remove(curl_out);
    fs::remove(aria_out);
    fs::remove_all(dir / "agent");
    if (!intact) {
      fmt::print(stderr,
                 "bench_download: a download failed or differs (curl {:.3f}, aria2c {:.3f}, agent {:.3f})\n",
                 c, a, g);
      return false;
    }
    curl_times.push_back(c);
    aria_times.push_back(a);
    agent_times.push_back(g);
  }
  const double curl_s = median(curl_times), aria_s = median(aria_times), agent_s = median(agent_times);
  const double rate = static_cast<double>(mib);
  const std::uint64_t chunks = (size + download::kChunkSize - 1) / download::kChunkSize;

  ChunkCosts costs;
  runtime::block_on(measure_queue(dir / "queue-cost" / "queue.db", chunks, &costs));
  runtime::block_on(measure_read(url, chunks, &costs));
  costs.file_write = measure_write(dir / "write-cost.bin", chunks);
  fs::remove_all(dir / "queue-cost");
  fs::remove(source);

  fmt::print("file: {} MiB from nginx on 127.0.0.1, sha256 checked, median of {} rounds\n", mib, kRounds);
  fmt::print("  curl -o:  {:8.3f} s {:8.1f} MiB/s\n", curl_s, rate / curl_s);
  fmt::print("  aria2c:   {:8.3f} s {:8.1f} MiB/s\n", aria_s, rate / aria_s);
  fmt::print("  agent:    {:8.3f} s {:8.1f} MiB/s\n", agent_s, rate / agent_s);
  fmt::print("  throughput agent/curl: {:.3f}   agent/aria2c: {:.3f}\n", curl_s / agent_s, aria_s / agent_s);
  fmt::print("  per chunk ({} chunks of 16 KiB): agent {:.1f} us, of which measured alone:\n", chunks,
             us(agent_s / static_cast<double>(chunks)));
  fmt::print("    statement + commit  {:6.1f} us   (set_downloaded from a task: {:.1f} us)\n",
             us(costs.statement), us(costs.queue_call));
  fmt::print("    file write          {:6.1f} us\n", us(costs.file_write));
  fmt::print("    network read        {:6.1f} us   (overlaps the two above in the agent)\n",
             us(costs.network_read));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {256, 1024};

  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-download-{}", ::getpid());
  fs::create_directories(dir / "www");
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  (void)file_reader::FileReader::create({});  // the HTTP transport's global set-up, on this thread
  bool ok = true;
  {
    bench::NginxSource nginx(dir / "www", dir / "nginx");
    for (auto mib : sizes) ok = run_size(mib, dir, nginx) && ok;
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
