// Download throughput of the download road as a user meets it: the built agent, started as its
// own process, is asked by POST /download for a file that nginx serves from a network namespace
// of its own over a veth link (the agent never downloads from this machine itself), and the time
// runs until GET /download/{id} reports the item Completed (the file renamed to its final
// name and recorded). In the same run, curl -o and aria2c fetch the same file from the same nginx.
// A second row times the download queue alone, the manager inside this process without the HTTP
// API, so the agent's own share shows. Files land on disk (under /var/tmp, or BENCH_DOWNLOAD_DIR),
// each checked by SHA-256. The agent and nginx run on the server cores, curl, aria2c and this
// program's client side on the others; rounds interleave, each row gives the median of 3 rounds.
// Then what a 16 KiB chunk costs, part by part.
//
//   bench_download [MiB ...]   (default 256 1024)
//   BENCH_AGENT=<program>   times another build of the agent (to compare two builds)

#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "download/manager.hpp"
#include "download/options.hpp"
#include "download/queue.hpp"
#include "file_reader/file_reader.hpp"
#include "runtime/runtime.hpp"
#include "support/fair_run.hpp"
#include "support/nginx_source.hpp"
#include "support/random_file.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/user_agent.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr int kRounds = 3;
const std::string kToken = "bench-5d0c7a1e-93b4-4f26-8e0a-6b2f1c9d4e73";
const std::string kTrustedUa = test_support::trusted_user_agent_line(kToken);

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

// Where the files go: on disk, as a user's downloads would.
fs::path work_root() {
  const char* chosen = std::getenv("BENCH_DOWNLOAD_DIR");
  return chosen && *chosen ? fs::path(chosen) : fs::path("/var/tmp");
}

std::string file_system_of(const fs::path& dir) {
  struct statfs info{};
  if (::statfs(dir.c_str(), &info) != 0) return "unknown file system";
  return info.f_type == TMPFS_MAGIC ? "tmpfs (memory, not disk)" : "disk";
}

// Seconds the program takes; negative when it fails. Spawned on the calling thread's cores.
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

// One keep-alive connection to the agent's API, with the trusted User-Agent.
class AgentApi {
 public:
  explicit AgentApi(std::uint16_t port) : port_(port), curl_(curl_easy_init()) {
    headers_ = curl_slist_append(headers_, kTrustedUa.c_str());
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
  }
  ~AgentApi() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  AgentApi(const AgentApi&) = delete;
  AgentApi& operator=(const AgentApi&) = delete;

  // The status and body; status 0 when the exchange failed.
  std::pair<long, std::string> call(const std::string& path, const std::optional<std::string>& post) {
    std::string body;
    const std::string url = fmt::format("http://127.0.0.1:{}{}", port_, path);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    if (post) {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, post->c_str());
    } else {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(
        curl_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
          static_cast<std::string*>(out)->append(data, n);
          return n;
        });
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl_) != CURLE_OK) return {0, ""};
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return {status, body};
  }

 private:
  std::uint16_t port_;
  CURL* curl_;
  curl_slist* headers_ = nullptr;
};

// The API road: seconds from POST /download to the item's Completed, polled every 5 ms; negative
// on failure. A fresh agent (on the calling thread's cores) with an empty data folder under
// `home`; the finished file is left at `*finished`.
double time_agent_api(const std::string& url, const fs::path& home, const std::vector<int>& agent_cores,
                      const std::string& file_name, fs::path* finished) {
  fs::remove_all(home);
  fs::create_directories(home);
  std::optional<RunningAgent> agent;
  {
    bench::PinnedThread on_servers(agent_cores);
    agent.emplace(bench::agent_program(AGENT_EXECUTABLE),
                  std::vector<std::string>{"VANTELO_DEV_TOKEN=" + kToken, "XDG_DATA_HOME=" + home.string()});
  }
  const auto port = agent->wait_http_port();
  if (!port) {
    fmt::print(stderr, "bench_download: the agent did not start: {}\n", agent->err());
    return -1;
  }
  AgentApi api(*port);
  const auto start = Clock::now();
  if (api.call("/download", fmt::format(R"({{"url":"{}"}})", url)).first != 201) return -1;
  const auto deadline = start + std::chrono::minutes(5);
  for (;;) {
    const auto [status, body] = api.call("/download/1", std::nullopt);
    if (body.find(R"("status":"Completed")") != std::string::npos) break;
    if (status != 200 || body.find(R"("status":"Failed")") != std::string::npos || Clock::now() > deadline) {
      fmt::print(stderr, "bench_download: the agent's download did not complete: {}\n", body);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double elapsed = seconds_since(start);
  *finished = home / "com.halvik.tessaro.agent" / "content" / ("_" + file_name);
  return elapsed;
}

boost::asio::awaitable<void> notify_finished(std::promise<void>* done, download::DownloadEvent event) {
  if (std::holds_alternative<download::event::Completed>(event) ||
      std::holds_alternative<download::event::Failed>(event)) {
    done->set_value();
  }
  co_return;
}

// The queue road: seconds from Add to Completed for one download through a manager in this
// process (its runtime on the server cores); negative on failure. The finished file is left at
// `*finished`.
double time_agent_queue(const std::string& url, const fs::path& data_dir, fs::path* finished) {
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
  double statement = -1;     // the UPDATE ... RETURNING and its own commit, locks held
  double batched = -1;       // the same statement, 16 of them to a commit, as a store job runs them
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

  auto run = [chunks](std::uint64_t per_commit) {
    return
        [chunks, per_commit](download::ClaimSession& session) -> std::expected<double, download::QueueError> {
          const auto held = session.hold_locks();  // as a download's store job does
          const auto start = Clock::now();
          for (std::uint64_t i = 1; i <= chunks;) {
            auto commit = session.begin_transaction();
            for (std::uint64_t k = 0; k < per_commit && i <= chunks; ++k, ++i) {
              if (auto stored = session.set_downloaded(i * download::kChunkSize); !stored)
                return std::unexpected(stored.error());
            }
            commit.commit();
          }
          return seconds_since(start) / static_cast<double>(chunks);
        };
  };
  if (auto alone = co_await queue->with_claim(claim, run(1))) costs->statement = *alone;
  if (auto batched = co_await queue->with_claim(claim, run(16))) costs->batched = *batched;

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

double us(double seconds) { return seconds * 1e6; }

void print_row(const std::string& name, double ours_s, double peer_s, double mib) {
  fmt::print("{}: ours {:.1f} MiB/s, peer {:.1f} MiB/s, ratio {:.2f} (median of {}; {})\n", name,
             mib / ours_s, mib / peer_s, peer_s / ours_s, kRounds, bench::load_average());
}

// One file size: interleaved rounds of the agent's two roads and of curl and aria2c, then the
// chunk cost parts.
bool run_size(std::uint64_t mib, const fs::path& dir, const bench::NginxSource& nginx,
              const bench::CoreSplit& split) {
  const std::uint64_t size = mib * 1024 * 1024;
  const std::string name = fmt::format("source-{}.bin", mib);
  const fs::path source = dir / "www" / name;
  write_random_file(source, size);
  const std::string expected = sha256_of(source);
  const std::string url = nginx.url(name);

  std::vector<double> api_times, queue_times, curl_times, aria_times;
  bool intact = true;
  auto check = [&](const char* who, double seconds, const fs::path& out, std::vector<double>& times) {
    const bool ok = seconds >= 0 && sha256_of(out) == expected;
    if (!ok) fmt::print(stderr, "bench_download: {} failed or its file differs ({:.3f} s)\n", who, seconds);
    intact = intact && ok;
    times.push_back(seconds);
  };
  auto ours = [&](int) {
    fs::path api_out, queue_out;
    check("the agent (API)", time_agent_api(url, dir / "agent-home", split.servers, name, &api_out), api_out,
          api_times);
    fs::remove_all(dir / "agent-home");
    check("the download queue", time_agent_queue(url, dir / "queue", &queue_out), queue_out, queue_times);
    fs::remove_all(dir / "queue");
  };
  auto theirs = [&](int) {
    const fs::path curl_out = dir / "curl.out", aria_out = dir / "aria" / "aria.out";
    fs::create_directories(aria_out.parent_path());
    check("curl", time_curl(url, curl_out), curl_out, curl_times);
    check("aria2c", time_aria2c(url, aria_out), aria_out, aria_times);
    fs::remove(curl_out);
    fs::remove(aria_out);
  };
  bench::interleaved_rounds(kRounds, ours, theirs);
  if (!intact) return false;

  const double api_s = bench::median(api_times), queue_s = bench::median(queue_times);
  const double curl_s = bench::median(curl_times), aria_s = bench::median(aria_times);
  const double rate = static_cast<double>(mib);
  const std::uint64_t chunks = (size + download::kChunkSize - 1) / download::kChunkSize;

  ChunkCosts costs;
  runtime::block_on(measure_queue(dir / "queue-cost" / "queue.db", chunks, &costs));
  runtime::block_on(measure_read(url, chunks, &costs));
  costs.file_write = measure_write(dir / "write-cost.bin", chunks);
  fs::remove_all(dir / "queue-cost");
  fs::remove(source);

  fmt::print("file: {} MiB from nginx at {} (a network namespace over a veth link) into {}, sha256 checked\n",
             mib, nginx.url(""), file_system_of(dir));
  print_row(fmt::format("download road {} MiB, agent API vs curl", mib), api_s, curl_s, rate);
  print_row(fmt::format("download road {} MiB, agent API vs aria2c", mib), api_s, aria_s, rate);
  print_row(fmt::format("download queue alone {} MiB vs curl", mib), queue_s, curl_s, rate);
  fmt::print(
      "  per chunk ({} chunks of 16 KiB): agent API {:.1f} us, queue alone {:.1f} us; measured alone:\n",
      chunks, us(api_s / static_cast<double>(chunks)), us(queue_s / static_cast<double>(chunks)));
  fmt::print("    statement, own commit   {:6.1f} us   (set_downloaded from a task: {:.1f} us)\n",
             us(costs.statement), us(costs.queue_call));
  fmt::print("    statement, 16 a commit  {:6.1f} us\n", us(costs.batched));
  fmt::print("    file write              {:6.1f} us\n", us(costs.file_write));
  fmt::print("    network read            {:6.1f} us   (overlaps the two above in the agent)\n",
             us(costs.network_read));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {256, 1024};

  const bench::CoreSplit split = bench::split_cores();
  const fs::path dir = work_root() / fmt::format("bench-download-{}", ::getpid());
  fs::create_directories(dir / "www");
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fmt::print("servers (agent, nginx, the queue's runtime) on cores {}, clients on cores {}\n",
             bench::cpu_list(split.servers), bench::cpu_list(split.clients));
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bool ok = true;
  {
    std::optional<bench::NginxSource> nginx;
    {
      bench::PinnedThread on_servers(split.servers);
      nginx.emplace(dir / "www", dir / "nginx", static_cast<int>(split.servers.size()),
                    bench::NginxReach::OtherHost);
      (void)runtime::executor();                  // the runtime's threads start here
      (void)file_reader::FileReader::create({});  // the HTTP transport's global set-up
    }
    bench::PinnedThread on_clients(split.clients);
    for (auto mib : sizes) ok = run_size(mib, dir, *nginx, split) && ok;
  }
  fs::remove_all(dir);
  curl_global_cleanup();
  return ok ? 0 : 1;
}
