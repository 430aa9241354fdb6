// Throughput and time to first byte of the agent's stream route (the local server's whole
// stack: guard, CORS, router, content reader) against nginx serving the same file, fetched by
// the same libcurl client with the same Range requests, in the same run: whole file; 1 MiB
// ranges at random offsets; the `pd` cut (2 MiB + 1 byte from an offset), with its slowest
// answers. Both servers run on the same cores, the client on the others; the peers take turns
// in interleaved rounds and each row is the median of the rounds.
//
//   bench_stream [file MiB]   (default 1024)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "agent_backend/app_state.hpp"
#include "agent_backend/routes.hpp"
#include "http_server/server.hpp"
#include "playback/session_table.hpp"
#include "runtime/runtime.hpp"
#include "support/fair_run.hpp"
#include "support/nginx_source.hpp"
#include "support/random_file.hpp"
#include "url/url.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kToken = "bench-stream-2f6d1c0e-7a4b-4e58-9d3a-1b2c3d4e5f60";
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kPdBytes = 2097153;
constexpr int kRounds = 3;
constexpr int kRangeRequests = 200;
constexpr int kPdRequests = 100;

std::size_t count_bytes(char*, std::size_t size, std::size_t n, void* total) {
  *static_cast<std::uint64_t*>(total) += size * n;
  return size * n;
}

struct Fetch {
  std::uint64_t bytes = 0;
  double ttfb_s = 0;
  double total_s = 0;
  long status = 0;
};

// One keep-alive client per peer, like a media element's connection.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Fetch get(const std::string& url, const std::string& range) {
    Fetch f;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, ("bench Tessaro/" + kToken).c_str());
    curl_easy_setopt(curl_, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, count_bytes);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &f.bytes);
    curl_easy_perform(curl_);
    curl_off_t start = 0, total = 0;
    curl_easy_getinfo(curl_, CURLINFO_STARTTRANSFER_TIME_T, &start);
    curl_easy_getinfo(curl_, CURLINFO_TOTAL_TIME_T, &total);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &f.status);
    f.ttfb_s = static_cast<double>(start) / 1e6;
    f.total_s = static_cast<double>(total) / 1e6;
    return f;
  }

 private:
  CURL* curl_;
};

// One round of one peer over one list of requests.
struct Round {
  std::uint64_t bytes = 0;
  double seconds = 0;
  std::vector<double> ttfb_s;
  double slowest_s = 0;
  int over_10ms = 0;
  bool ok = true;
};

struct Request {
  std::string query;  // agent only
  std::string range;  // "first-last" for curl
  std::uint64_t expect;
};

Round run(Client& client, const std::string& url, const std::vector<Request>& requests, bool agent) {
  Round round;
  for (const auto& r : requests) {
    const auto f = client.get(agent ? url + r.query : url, r.range);
    round.bytes += f.bytes;
    round.seconds += f.total_s;
    round.ttfb_s.push_back(f.ttfb_s);
    round.slowest_s = std::max(round.slowest_s, f.total_s);
    if (f.total_s > 0.010) ++round.over_10ms;
    if (f.bytes != r.expect || (f.status != 200 && f.status != 206)) round.ok = false;
  }
  return round;
}

// The figures of one peer: one value a round.
struct Rounds {
  std::vector<double> mib_per_s, ttfb_ms, slowest_ms, over_10ms;
  bool ok = true;
  void add(const Round& r) {
    mib_per_s.push_back(static_cast<double>(r.bytes) / kMiB / r.seconds);
    ttfb_ms.push_back(bench::median(r.ttfb_s) * 1000);
    slowest_ms.push_back(r.slowest_s * 1000);
    over_10ms.push_back(r.over_10ms);
    ok = ok && r.ok;
  }
};

void print_row(const std::string& name, const std::vector<double>& ours, const std::vector<double>& theirs,
               int decimals) {
  const double o = bench::median(ours), t = bench::median(theirs);
  fmt::print("{}: ours {:.{}f}, peer {:.{}f}, ratio {} (median of {}; {})\n", name, o, decimals, t, decimals,
             t > 0 ? fmt::format("{:.2f}", o / t) : std::string("-"), ours.size(), bench::load_average());
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t size = mib * kMiB;
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-stream-{}", ::getpid());
  // The media lies in the agent's content folder, as a downloaded medium does; nginx serves the
  // same file (a second link to it, so both read the same cached pages) from a folder its
  // workers may enter.
  const fs::path content = dir / "data" / "content";
  fs::create_directories(content);
  fs::create_directories(dir / "www");
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  write_random_file(content / "media.mp4", size);
  fs::create_hard_link(content / "media.mp4", dir / "www" / "media.mp4");
  curl_global_init(CURL_GLOBAL_DEFAULT);

  const bench::CoreSplit split = bench::split_cores();
  const int workers = static_cast<int>(std::max<std::size_t>(split.servers.size(), 1));
  std::optional<bench::NginxSource> nginx;
  std::shared_ptr<http_server::ServerHandle> handle;
  std::optional<runtime::JoinHandle<std::expected<void, http_server::ServeError>>> serving;
  std::uint16_t port = 0;
  {
    // Every thread of the agent's runtime and of nginx starts here and keeps these cores.
    bench::PinnedThread servers(split.servers);
    auto init = runtime::block_on(agent_backend::AppState::init(kToken, dir / "data", nullptr));
    if (!init) {
      fmt::print(stderr, "bench_stream: {}\n", init.error().to_string());
      return 1;
    }
    playback::session_table().insert(
        std::make_shared<playback::PlaybackSession>(playback::PlaybackSession::Parts{
            .id = "bench-session", .url = *url::file_url_from_path(content / "media.mp4")}));
    auto& state = agent_backend::AppState::global();
    state.set_trusted_user_agent("bench Tessaro/" + kToken);
    port = state.http_port;
    handle = std::make_shared<http_server::ServerHandle>();
    serving.emplace(runtime::spawn(
        http_server::serve(*state.http_listener(), agent_backend::main_router(state.http_port), handle)));
    nginx.emplace(dir / "www", dir / "nginx", workers);
  }
  bench::PinnedThread clients(split.clients);
  const std::string agent_url =
      fmt::format("http://127.0.0.1:{}/stream/media.mp4?playback-session=bench-session", port);
  const std::string nginx_url = nginx->url("media.mp4");

  std::mt19937_64 random(11);
  const std::vector<Request> whole(1, Request{"", "", size});
  std::vector<Request> ranges;
  for (int i = 0; i < kRangeRequests; ++i) {
    const std::uint64_t first = random() % (size - kMiB);
    ranges.push_back({"", fmt::format("{}-{}", first, first + kMiB - 1), kMiB});
  }
  std::vector<Request> cuts;
  for (int i = 0; i < kPdRequests; ++i) {
    const std::uint64_t first = random() % (size - kPdBytes);
    // The agent cuts an open range; nginx is asked for exactly the bytes of the cut.
    cuts.push_back({"&pd=true", fmt::format("{}-{}", first, first + kPdBytes - 1), kPdBytes});
  }
  std::vector<Request> agent_cuts = cuts;
  for (std::size_t i = 0; i < cuts.size(); ++i)
    agent_cuts[i].range = cuts[i].range.substr(0, cuts[i].range.find('-') + 1);

  bool ok = true;
  {
    Client agent_client, nginx_client;
    // Warm the page cache and both connections once.
    run(agent_client, agent_url, whole, true);
    run(nginx_client, nginx_url, whole, false);

    fmt::print("stream: {} MiB file in the page cache; servers on cores {} (nginx {} workers, the agent's "
               "runtime on the same cores), libcurl client on cores {}; peer: nginx\n",
               mib, bench::cpu_list(split.servers), workers, bench::cpu_list(split.clients));
    struct Load {
      std::string name;
      const std::vector<Request>& agent;
      const std::vector<Request>& nginx;
      bool latency;  // the slowest answers matter (a seek of the player)
    };
    const Load loads[] = {{"stream route, whole file", whole, whole, false},
                          {fmt::format("stream route, 1 MiB ranges x{}", kRangeRequests), ranges, ranges, false},
                          {fmt::format("stream route, pd cuts x{}", kPdRequests), agent_cuts, cuts, true}};
    for (const auto& load : loads) {
      Rounds ours, theirs;
      bench::interleaved_rounds(
          kRounds, [&](int) { ours.add(run(agent_client, agent_url, load.agent, true)); },
          [&](int) { theirs.add(run(nginx_client, nginx_url, load.nginx, false)); });
      ok = ok && ours.ok && theirs.ok;
      print_row(load.name + ", throughput MiB/s", ours.mib_per_s, theirs.mib_per_s, 1);
      print_row(load.name + ", time to first byte ms (median answer)", ours.ttfb_ms, theirs.ttfb_ms, 3);
      if (load.latency) {
        print_row(load.name + ", slowest answer ms", ours.slowest_ms, theirs.slowest_ms, 2);
        print_row(load.name + ", answers over 10 ms", ours.over_10ms, theirs.over_10ms, 0);
      }
    }
    fmt::print("(throughput: higher is better; time to first byte and slowest answer: lower is better)\n");
  }
  nginx.reset();
  handle->shutdown(std::chrono::milliseconds(500));
  runtime::block_on(serving->join());
  fs::remove_all(dir);
  if (!ok) fmt::print(stderr, "bench_stream: an answer had the wrong status or length\n");
  return ok ? 0 : 1;
}
