// Throughput and time to first byte of the agent's stream route (the local server's whole
// stack: guard, CORS, router, content reader) against nginx serving the same file from disk,
// fetched by the same libcurl client with the same Range requests, in the same run:
//   whole file; 1 MiB ranges at random offsets; the `pd` cut (2 MiB + 1 byte from an offset).
//
//   bench_stream [file MiB]   (default 1024)

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent_backend/app_state.hpp"
#include "agent_backend/routes.hpp"
#include "http_server/server.hpp"
#include "playback/session_table.hpp"
#include "runtime/runtime.hpp"
#include "support/nginx_source.hpp"
#include "support/random_file.hpp"
#include "url/url.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kToken = "bench-stream-2f6d1c0e-7a4b-4e58-9d3a-1b2c3d4e5f60";
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kPdBytes = 2097153;
constexpr int kWholeRounds = 3;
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

struct Figures {
  std::uint64_t bytes = 0;
  double seconds = 0;
  std::vector<double> ttfb;
  bool ok = true;
  double mib_per_s() const { return static_cast<double>(bytes) / kMiB / seconds; }
  double median_ttfb_ms() {
    std::sort(ttfb.begin(), ttfb.end());
    return ttfb.empty() ? 0 : ttfb[ttfb.size() / 2] * 1000;
  }
};

struct Request {
  std::string query;  // agent only
  std::string range;  // "first-last" for curl
  std::uint64_t expect;
};

Figures run(Client& client, const std::string& url, const std::vector<Request>& requests, bool agent) {
  Figures figures;
  for (const auto& r : requests) {
    const auto f = client.get(agent ? url + r.query : url, r.range);
    figures.bytes += f.bytes;
    figures.seconds += f.total_s;
    figures.ttfb.push_back(f.ttfb_s);
    if (f.bytes != r.expect || (f.status != 200 && f.status != 206)) figures.ok = false;
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t size = mib * kMiB;
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-stream-{}", ::getpid());
  fs::create_directories(dir / "www");
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  write_random_file(dir / "www" / "media.mp4", size);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  auto init = runtime::block_on(agent_backend::AppState::init(kToken, dir / "data", nullptr));
  if (!init) {
    fmt::print(stderr, "bench_stream: {}\n", init.error().to_string());
    return 1;
  }
  playback::session_table().insert(
      std::make_shared<playback::PlaybackSession>(playback::PlaybackSession::Parts{
          .id = "bench-session", .url = *url::file_url_from_path(dir / "www" / "media.mp4")}));
  auto& state = agent_backend::AppState::global();
  state.set_trusted_user_agent("bench Tessaro/" + kToken);
  auto handle = std::make_shared<http_server::ServerHandle>();
  auto serving = runtime::spawn(
      http_server::serve(*state.http_listener(), agent_backend::main_router(state.http_port), handle));
  const std::string agent_url =
      fmt::format("http://127.0.0.1:{}/stream/media.mp4?playback-session=bench-session", state.http_port);

  std::mt19937_64 random(11);
  std::vector<Request> whole(kWholeRounds, Request{"", "", size});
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
    bench::NginxSource nginx(dir / "www", dir / "nginx");
    const std::string nginx_url = nginx.url("media.mp4");
    Client agent_client, nginx_client;
    // Warm the page cache and both connections once.
    run(agent_client, agent_url, whole, true);
    run(nginx_client, nginx_url, whole, false);

    fmt::print("file: {} MiB on local disk, served by the agent's stream route and by nginx on 127.0.0.1\n",
               mib);
    fmt::print("  {:<28} {:>12} {:>12} {:>10} {:>12} {:>12} {:>10}\n", "requests", "agent MiB/s",
               "nginx MiB/s", "ratio", "agent ttfb", "nginx ttfb", "ratio");
    struct Load {
      std::string name;
      const std::vector<Request>& agent;
      const std::vector<Request>& nginx;
    };
    const Load loads[] = {{fmt::format("whole file x{}", kWholeRounds), whole, whole},
                          {fmt::format("1 MiB ranges x{}", kRangeRequests), ranges, ranges},
                          {fmt::format("pd cut x{}", kPdRequests), agent_cuts, cuts}};
    for (const auto& load : loads) {
      auto a = run(agent_client, agent_url, load.agent, true);
      auto n = run(nginx_client, nginx_url, load.nginx, false);
      ok = ok && a.ok && n.ok;
      const double a_ttfb = a.median_ttfb_ms(), n_ttfb = n.median_ttfb_ms();
      fmt::print("  {:<28} {:>12.1f} {:>12.1f} {:>10.3f} {:>9.3f} ms {:>9.3f} ms {:>10.3f}\n", load.name,
                 a.mib_per_s(), n.mib_per_s(), a.mib_per_s() / n.mib_per_s(), a_ttfb, n_ttfb,
                 n_ttfb > 0 ? a_ttfb / n_ttfb : 0.0);
    }
    fmt::print(
        "  (throughput ratio agent/nginx: higher is better; ttfb ratio agent/nginx, median: lower is "
        "better)\n");
  }
  handle->shutdown(std::chrono::milliseconds(500));
  runtime::block_on(serving.join());
  fs::remove_all(dir);
  if (!ok) fmt::print(stderr, "bench_stream: an answer had the wrong status or length\n");
  return ok ? 0 : 1;
}
