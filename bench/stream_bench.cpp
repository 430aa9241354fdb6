// The agent's media stream as a player meets it, against nginx serving the same file: the built
// program runs with its window (on a virtual display when the machine has none), its main page
// opens a playback session on a file of the library through the command interface, and the
// stream URL it returns is fetched out of process by a libcurl client with the same requests
// as nginx's URL. Rows: the whole file; 1 MiB ranges at random offsets; the time to the first
// byte of a 1-byte range; the `pd` cut (2 MiB + 1 byte from an offset) with its slowest answers;
// and 100 connections at once asking random 1 MiB ranges, with the median and p99 answer, in ten
// short rounds a peer, each printed.
// The whole file, the ranges and the cuts again over HTTPS: the agent takes its certificate
// bundle from the fake bundle hosts, nginx serves the same leaf and key, and the clients pin both
// to TLSv1.3, TLS_AES_256_GCM_SHA384 and X25519. Every answer of each load is checked byte for
// byte once before the rounds; each row gives the ratio of the medians and the median of the
// per-round ratios with their spread, and the CPU that the client and each server spent per GiB
// (a client that costs more than a server would measure itself). The client reads 256 KiB at a
// time (over TLS one record a read: libcurl waits forever on records that OpenSSL read ahead).
// The agent and nginx run on the same two cores, with as many runtime threads as nginx has
// workers; the client runs on two others (four for the hundred connections); the peers take
// turns in interleaved rounds and each row is the median of the rounds, with the machine's load
// beside it.
//
//   bench_stream [file MiB]   (default 256)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "build_settings/build_settings.hpp"
#include "fake_cert_host/test_bundle.hpp"
#include "support/fair_run.hpp"
#include "support/nginx_source.hpp"
#include "support/process_memory.hpp"
#include "support/random_file.hpp"
#include "support/range_load.hpp"
#include "test_http/server.hpp"
#include "test_http/test_ca.hpp"
#include "test_support/running_agent.hpp"
#include "url/url.hpp"
#include "window_probe.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The application identifier: the data folder's name under XDG_DATA_HOME.
constexpr const char* kAppFolder = "com.halvik.tessaro.agent";
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kPdBytes = 2097153;
constexpr std::size_t kServerCores = 2;
constexpr int kRounds = 7;
constexpr int kRangeRequests = 200;
constexpr int kFirstByteRequests = 200;
constexpr int kPdRequests = 100;
constexpr int kStreamConnections = 100;
constexpr int kStreamSeconds = 2;
constexpr int kStreamRounds = 10;
// What the client asks of each read: a player's buffer fills in large pieces, and a client that
// takes 16 KiB at a time caps below what either server sends.
constexpr long kClientReadBytes = 256 * 1024;

std::size_t count_bytes(char*, std::size_t size, std::size_t n, void* total) {
  *static_cast<std::uint64_t*>(total) += size * n;
  return size * n;
}

// A body received while it is compared with the bytes it should be.
struct CheckedBody {
  const char* expected;
  std::uint64_t length;
  std::uint64_t bytes = 0;
  bool same = true;
};

std::size_t check_bytes(char* data, std::size_t size, std::size_t n, void* sink) {
  auto& body = *static_cast<CheckedBody*>(sink);
  const std::size_t k = size * n;
  if (body.bytes + k > body.length || std::memcmp(body.expected + body.bytes, data, k) != 0)
    body.same = false;
  body.bytes += k;
  return k;
}

struct Fetch {
  std::uint64_t bytes = 0;
  double ttfb_s = 0;
  double total_s = 0;
  long status = 0;
  bool same = true;  // as expected, when checked
};

// HTTPS as both peers are asked for it: the test CA, the server name at 127.0.0.1 on the given
// ports, and one protocol, cipher and group.
struct TlsPin {
  std::string ca_file;
  std::string server_name;
  std::vector<int> ports;
};

// The receive buffer of the clients' connections. Left to the kernel, it grows by a different
// amount on each new connection during its first transfers and stays so: one peer's keep-alive
// connection could then carry the whole file up to a third faster than the other's from the
// same server. Fixed, both peers meet the same client.
constexpr int kReceiveBuffer = 2 * 1024 * 1024;

int fix_receive_buffer(void*, curl_socket_t socket, curlsocktype) {
  const int size = kReceiveBuffer;
  ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return CURL_SOCKOPT_OK;
}

double thread_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One keep-alive client per peer, like a media element's connection.
class Client {
 public:
  explicit Client(std::string user_agent, const TlsPin* tls = nullptr)
      : curl_(curl_easy_init()), user_agent_(std::move(user_agent)) {
    curl_easy_setopt(curl_, CURLOPT_SOCKOPTFUNCTION, fix_receive_buffer);
    curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, kClientReadBytes);
    if (!tls) return;
    curl_easy_setopt(curl_, CURLOPT_CAINFO, tls->ca_file.c_str());
    curl_easy_setopt(curl_, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_3) | CURL_SSLVERSION_MAX_TLSv1_3);
    curl_easy_setopt(curl_, CURLOPT_TLS13_CIPHERS, "TLS_AES_256_GCM_SHA384");
    curl_easy_setopt(curl_, CURLOPT_SSL_EC_CURVES, "X25519");
    for (const int port : tls->ports)
      resolve_ = curl_slist_append(resolve_, fmt::format("{}:{}:127.0.0.1", tls->server_name, port).c_str());
    curl_easy_setopt(curl_, CURLOPT_RESOLVE, resolve_);
  }
  ~Client() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(resolve_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // With `expected`, the body is compared with the bytes there (as many as it should have).
  Fetch get(const std::string& url, const std::string& range, const char* expected = nullptr,
            std::uint64_t expected_length = 0) {
    Fetch f;
    CheckedBody checked{expected, expected_length};
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(curl_, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
    if (expected) {
      curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, check_bytes);
      curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &checked);
    } else {
      curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, count_bytes);
      curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &f.bytes);
    }
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
    const CURLcode code = curl_easy_perform(curl_);
    if (expected) {
      f.bytes = checked.bytes;
      f.same = checked.same && checked.bytes == expected_length;
    }
    if (code != CURLE_OK) {
      fmt::print(stderr, "bench_stream: {}: {}\n", url, curl_easy_strerror(code));
      f.same = false;
      return f;
    }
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
  std::string user_agent_;
  curl_slist* resolve_ = nullptr;
};

// One round of one peer over one list of requests.
struct Round {
  std::uint64_t bytes = 0;
  double seconds = 0;
  std::vector<double> ttfb_s;
  double slowest_s = 0;
  int over_10ms = 0;
  double client_cpu_s = 0;
  double server_cpu_s = 0;
  bool ok = true;
};

struct Request {
  std::string query;  // agent only
  std::string range;  // "first-last" for curl
  std::uint64_t expect;
  std::uint64_t first = 0;
};

// With `file`, every body is checked against the file's bytes. The CPU of the client (this
// thread) and of the `server`'s processes is counted over the round.
Round run(Client& client, const std::string& url, const std::vector<Request>& requests, bool agent,
          const std::vector<pid_t>& server, const char* file = nullptr) {
  Round round;
  const double client_before = thread_cpu_seconds(), server_before = bench::cpu_seconds(server);
  for (const auto& r : requests) {
    const auto f =
        client.get(agent ? url + r.query : url, r.range, file ? file + r.first : nullptr, r.expect);
    if (!f.same) round.ok = false;
    round.bytes += f.bytes;
    round.seconds += f.total_s;
    round.ttfb_s.push_back(f.ttfb_s);
    round.slowest_s = std::max(round.slowest_s, f.total_s);
    if (f.total_s > 0.010) ++round.over_10ms;
    if (f.bytes != r.expect || (f.status != 200 && f.status != 206)) round.ok = false;
  }
  round.client_cpu_s = thread_cpu_seconds() - client_before;
  round.server_cpu_s = bench::cpu_seconds(server) - server_before;
  return round;
}

// The figures of one peer: one value a round.
struct Rounds {
  std::vector<double> mib_per_s, ttfb_ms, slowest_ms, over_10ms, client_cpu_s_per_gib, server_cpu_s_per_gib;
  bool ok = true;
  void add(const Round& r) {
    mib_per_s.push_back(r.seconds > 0 ? static_cast<double>(r.bytes) / kMiB / r.seconds : 0);
    const double gib = static_cast<double>(r.bytes) / (1024.0 * kMiB);
    client_cpu_s_per_gib.push_back(gib > 0 ? r.client_cpu_s / gib : 0);
    server_cpu_s_per_gib.push_back(gib > 0 ? r.server_cpu_s / gib : 0);
    ttfb_ms.push_back(bench::median(r.ttfb_s) * 1000);
    slowest_ms.push_back(r.slowest_s * 1000);
    over_10ms.push_back(r.over_10ms);
    ok = ok && r.ok;
  }
};

// "1.23", or "-" without a figure of the peer's.
std::string ratio_of(double ours, double theirs) {
  return theirs > 0 ? fmt::format("{:.2f}", ours / theirs) : std::string("-");
}

// The medians of each peer's rounds, their ratio, and the median of the rounds' own ratios with
// the lowest and highest of them.
void print_row(const std::string& name, const std::vector<double>& ours, const std::vector<double>& theirs,
               int decimals) {
  const double o = bench::median(ours), t = bench::median(theirs);
  std::vector<double> paired;
  for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
    if (theirs[i] > 0) paired.push_back(ours[i] / theirs[i]);
  const auto [lowest, highest] = std::minmax_element(paired.begin(), paired.end());
  fmt::print("{}: ours {:.{}f}, peer {:.{}f}, ratio {}, paired {} (median of {}; {})\n", name, o, decimals, t,
             decimals, ratio_of(o, t),
             paired.empty()
                 ? std::string("-")
                 : fmt::format("{:.2f} in {:.2f}-{:.2f}", bench::median(paired), *lowest, *highest),
             ours.size(), bench::load_average());
  std::fflush(stdout);
}

// One peer's side of a measure: its client, the URL it asks and the server's processes.
struct Peer {
  Client& client;
  const std::string& url;
  std::vector<pid_t> server;
};

struct Load {
  std::string name;
  const std::vector<Request>& agent;
  const std::vector<Request>& nginx;
  bool throughput;
  bool latency;  // the slowest answers matter (a seek of the player)
};

// Checks every answer of each load against `file` once (which also warms both connections), then
// measures it in interleaved rounds and prints its rows. False when an answer was wrong.
bool measure(std::span<const Load> loads, Peer agent, Peer nginx, const char* file) {
  bool ok = true;
  for (const auto& load : loads) {
    const bool checked = run(agent.client, agent.url, load.agent, true, agent.server, file).ok &&
                         run(nginx.client, nginx.url, load.nginx, false, nginx.server, file).ok;
    if (!checked) fmt::print(stderr, "bench_stream: {}: an answer differs from the file\n", load.name);
    Rounds ours, theirs;
    bench::interleaved_rounds(
        kRounds, [&](int) { ours.add(run(agent.client, agent.url, load.agent, true, agent.server)); },
        [&](int) { theirs.add(run(nginx.client, nginx.url, load.nginx, false, nginx.server)); });
    ok = ok && checked && ours.ok && theirs.ok;
    if (load.throughput) {
      print_row(load.name + ", throughput MiB/s", ours.mib_per_s, theirs.mib_per_s, 1);
      print_row(load.name + ", server CPU s per GiB", ours.server_cpu_s_per_gib, theirs.server_cpu_s_per_gib,
                3);
      print_row(load.name + ", client CPU s per GiB", ours.client_cpu_s_per_gib, theirs.client_cpu_s_per_gib,
                3);
    }
    print_row(load.name + ", time to first byte ms (median answer)", ours.ttfb_ms, theirs.ttfb_ms, 3);
    if (load.latency) {
      print_row(load.name + ", slowest answer ms", ours.slowest_ms, theirs.slowest_ms, 2);
      print_row(load.name + ", answers over 10 ms", ours.over_10ms, theirs.over_10ms, 0);
    }
  }
  return ok;
}

// 100 connections at once, each asking random 1 MiB ranges of the file one after another, as many
// players seeking would, from a client that drops the bodies in the kernel, on cores of its own.
// A round's p99 moves with whatever else the machine runs meanwhile, so the peers take turns in
// several short rounds (the same draws for both) and each round is printed with its ratios; the
// rows give the medians of each peer and the median of the rounds' ratios with their spread.
// Rows: the bytes a second, the median and p99 answer, and the CPU per GiB of each server and of
// the client. False when a run failed.
bool many_streams(const std::string& agent_target, int agent_port, int nginx_port,
                  const std::string& user_agent, const std::vector<pid_t>& agent_server,
                  const std::vector<pid_t>& nginx_server, std::uint64_t size,
                  const std::vector<int>& client_cores) {
  struct Figures {
    std::vector<double> mib_per_s, p50_ms, p99_ms, server_cpu_s_per_gib, client_cpu_s_per_gib;
  };
  bool ok = true;
  auto measure_one = [&](int port, const std::string& target, const std::vector<pid_t>& server,
                         Figures& figures) {
    const bench::RangeLoad load{.port = port,
                                .target = target,
                                .user_agent = user_agent,
                                .file_size = size,
                                .range_bytes = kMiB,
                                .connections = kStreamConnections,
                                .seconds = kStreamSeconds};
    const double server_before = bench::cpu_seconds(server);
    const auto report = bench::run_range_load(load, client_cores);
    const double server_cpu = bench::cpu_seconds(server) - server_before;
    if (!report || report->seconds <= 0) {
      ok = false;
      // A round without figures keeps the peers' rounds paired.
      for (auto* values : {&figures.mib_per_s, &figures.p50_ms, &figures.p99_ms,
                           &figures.server_cpu_s_per_gib, &figures.client_cpu_s_per_gib})
        values->push_back(0);
      return;
    }
    const double gib = static_cast<double>(report->body_bytes) / (1024.0 * kMiB);
    figures.mib_per_s.push_back(static_cast<double>(report->answers) * kMiB / kMiB / report->seconds);
    figures.p50_ms.push_back(report->p50_ms);
    figures.p99_ms.push_back(report->p99_ms);
    figures.server_cpu_s_per_gib.push_back(gib > 0 ? server_cpu / gib : 0);
    figures.client_cpu_s_per_gib.push_back(gib > 0 ? report->client_cpu_seconds / gib : 0);
  };
  const std::string name =
      fmt::format("stream route, {} connections of random 1 MiB ranges", kStreamConnections);
  Figures ours, theirs;
  std::vector<std::string> load_after(kStreamRounds);  // the machine's load at each round's end
  bench::interleaved_rounds(
      kStreamRounds,
      [&](int round) {
        measure_one(agent_port, agent_target, agent_server, ours);
        load_after[round] = bench::load_average();
      },
      [&](int round) {
        measure_one(nginx_port, "/media.mp4", nginx_server, theirs);
        load_after[round] = bench::load_average();
      });
  auto side = [](const Figures& f, int i) {
    return fmt::format("{:.1f} MiB/s, p50 {:.2f} ms, p99 {:.2f} ms, server CPU {:.3f} s/GiB, client {:.3f}",
                       f.mib_per_s[i], f.p50_ms[i], f.p99_ms[i], f.server_cpu_s_per_gib[i],
                       f.client_cpu_s_per_gib[i]);
  };
  for (int i = 0; i < kStreamRounds; ++i)
    fmt::print("{}, round {}: ours {}; peer {}; ratios: throughput {}, p99 {} ({})\n", name, i + 1,
               side(ours, i), side(theirs, i), ratio_of(ours.mib_per_s[i], theirs.mib_per_s[i]),
               ratio_of(ours.p99_ms[i], theirs.p99_ms[i]), load_after[i]);
  print_row(name + ", throughput MiB/s", ours.mib_per_s, theirs.mib_per_s, 1);
  print_row(name + ", median answer ms", ours.p50_ms, theirs.p50_ms, 2);
  print_row(name + ", p99 answer ms", ours.p99_ms, theirs.p99_ms, 2);
  print_row(name + ", server CPU s per GiB", ours.server_cpu_s_per_gib, theirs.server_cpu_s_per_gib, 3);
  print_row(name + ", client CPU s per GiB", ours.client_cpu_s_per_gib, theirs.client_cpu_s_per_gib, 3);
  return ok;
}

// A file's bytes, mapped for reading.
class MappedFile {
 public:
  explicit MappedFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info{};
    if (fd >= 0 && ::fstat(fd, &info) == 0) size_ = static_cast<std::size_t>(info.st_size);
    void* at = size_ > 0 ? ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (fd >= 0) ::close(fd);
    if (at == MAP_FAILED) throw std::runtime_error("cannot map " + path.string());
    bytes_ = static_cast<const char*>(at);
  }
  ~MappedFile() { ::munmap(const_cast<char*>(bytes_), size_); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const char* bytes() const { return bytes_; }

 private:
  const char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// What a player in the agent's window fetches: the stream URL of a playback session on the plain
// server and on the HTTPS one, and the window's user agent (with the run's token, which only the
// window knows).
struct Stream {
  std::string url;
  std::string target;  // the plain URL's path and query
  int port = 0;        // the plain server's
  std::string tls_url;
  int tls_port = 0;
  std::string user_agent;
};

std::string session_of(const url::Url& stream_url) {
  for (const auto& [key, value] : stream_url.query_pairs())
    if (key == "playback-session") return value;
  return "";
}

// Starts the agent with its window as `process`, pointed at its certificate by `cert_env`;
// the stream of a playback session that its main page opened, once its HTTPS servers run, on the
// media that `place_media` puts into the content folder.
std::optional<Stream> start_windowed_agent(const bench::CoreSplit& split, WindowProbe& probe,
                                           const std::string& cert_env,
                                           const std::function<fs::path(const fs::path&)>& place_media,
                                           std::optional<RunningAgent>& process) {
  auto env = window_env(fmt::format("com.example.benchstream.p{}", ::getpid()), probe.script());
  env.push_back(cert_env);
  {
    // Every thread of the agent, its web engine's processes included, starts here and keeps these cores.
    bench::PinnedThread pin(split.servers);
    process.emplace(WINDOW_HARNESS, std::move(env));
  }
  auto shown = probe.wait_for("return window.__AGENT_SHELL__ ? location.href : null;");
  if (!shown) {
    fmt::print(stderr, "bench_stream: the main page did not load\n{}\n", process->err());
    return std::nullopt;
  }
  // The stream URL names the HTTPS server once the certificate is in hand.
  auto https = probe.wait_for(
      "const host = await window.__AGENT_SHELL__.invoke('get_host_url');"
      "return host.startsWith('https:') ? host : null;");
  if (!https) {
    fmt::print(stderr, "bench_stream: the HTTPS server did not start\n{}\n", process->err());
    return std::nullopt;
  }
  // The media lies in the content folder, as a downloaded medium does.
  const fs::path media = place_media(fs::path(process->data_home()) / kAppFolder / "content");
  const std::string file_url = "file://" + media.string();
  auto stream = probe.evaluate("return await window.__AGENT_SHELL__.invoke('open_video_stream', { url: '" +
                               file_url + "' });");
  if (!stream || !stream->is_string()) {
    fmt::print(stderr, "bench_stream: no playback session: {}\n{}\n", stream ? stream->dump() : "",
               process->err());
    return std::nullopt;
  }
  const auto tls_url = url::Url::parse(stream->get<std::string>());
  const auto port = probe.evaluate("return location.port;");
  const auto user_agent = probe.evaluate("return navigator.userAgent;");
  if (!tls_url || tls_url->scheme() != "https" || tls_url->port().empty() || !port || !port->is_string() ||
      !user_agent || !user_agent->is_string()) {
    fmt::print(stderr, "bench_stream: not an HTTPS stream URL: {}\n", stream->get<std::string>());
    return std::nullopt;
  }
  const std::string session = session_of(*tls_url);
  // The same session on the plain HTTP server that serves the main page, at 127.0.0.1, which it
  // listens on (a client may try "localhost" on ::1 first).
  const std::string target = "/stream/media.mp4?playback-session=" + session;
  return Stream{fmt::format("http://127.0.0.1:{}{}", port->get<std::string>(), target),
                target,
                std::stoi(port->get<std::string>()),
                fmt::format("https://{}:{}{}", build_settings::kLocalTlsHost, tls_url->port(), target),
                std::stoi(tls_url->port()),
                user_agent->get<std::string>()};
}

}  // namespace

int main(int argc, char** argv) try {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const std::uint64_t size = mib * kMiB;
  if (!std::getenv("DISPLAY")) {
    fmt::print(stderr, "bench_stream: needs a display (./dev bench runs it on a virtual one)\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-stream-{}", ::getpid());
  fs::create_directories(dir / "www");
  // nginx's workers may run as another user: they must be able to read its root.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  write_random_file(dir / "www" / "media.mp4", size);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  const bench::CoreSplit split = bench::split_cores(kServerCores);
  const int workers = static_cast<int>(split.servers.size());
  test_http::Server probe_server;
  WindowProbe probe(probe_server,
                    [](const std::string& why) { fmt::print(stderr, "bench_stream: {}\n", why); });
  // The same file for both (a second link to it, so that both read the same cached pages).
  auto place_media = [&](const fs::path& content) {
    fs::create_directories(content);
    fs::create_hard_link(dir / "www" / "media.mp4", content / "media.mp4");
    return content / "media.mp4";
  };
  const fake_cert_host::TestBundle bundle;
  std::optional<RunningAgent> agent;
  const auto stream = start_windowed_agent(split, probe, bundle.env(), place_media, agent);
  if (!stream) return 1;
  std::optional<bench::NginxSource> nginx, tls_nginx;
  {
    bench::PinnedThread pin(split.servers);
    nginx.emplace(dir / "www", dir / "nginx", workers);
    const bench::NginxTls tls{bundle.chain_file(), bundle.key_file()};
    tls_nginx.emplace(dir / "www", dir / "nginx-tls", workers, bench::NginxReach::Loopback, &tls);
  }
  bench::PinnedThread clients(split.clients);
  const std::string agent_url = stream->url;
  const std::string nginx_url = nginx->url("media.mp4");
  const std::vector<pid_t> agent_server{agent->pid()};
  std::vector<pid_t> nginx_server = bench::children_of(nginx->pid());
  nginx_server.push_back(nginx->pid());
  std::vector<pid_t> tls_nginx_server = bench::children_of(tls_nginx->pid());
  tls_nginx_server.push_back(tls_nginx->pid());

  std::mt19937_64 random(11);
  const std::vector<Request> whole(1, Request{"", "", size});
  std::vector<Request> ranges;
  for (int i = 0; i < kRangeRequests; ++i) {
    const std::uint64_t first = random() % (size - kMiB);
    ranges.push_back({"", fmt::format("{}-{}", first, first + kMiB - 1), kMiB, first});
  }
  std::vector<Request> single_bytes;
  for (int i = 0; i < kFirstByteRequests; ++i) {
    const std::uint64_t first = random() % size;
    single_bytes.push_back({"", fmt::format("{}-{}", first, first), 1, first});
  }
  std::vector<Request> cuts;
  for (int i = 0; i < kPdRequests; ++i) {
    const std::uint64_t first = random() % (size - kPdBytes);
    // The agent cuts an open range; nginx is asked for exactly the bytes of the cut.
    cuts.push_back({"&pd=true", fmt::format("{}-{}", first, first + kPdBytes - 1), kPdBytes, first});
  }
  std::vector<Request> agent_cuts = cuts;
  for (std::size_t i = 0; i < cuts.size(); ++i)
    agent_cuts[i].range = cuts[i].range.substr(0, cuts[i].range.find('-') + 1);

  std::vector<Request> tls_cuts = cuts;  // the cuts' ranges of the plain rows, at other offsets
  for (auto& cut : tls_cuts) {
    cut.first = random() % (size - kPdBytes);
    cut.range = fmt::format("{}-{}", cut.first, cut.first + kPdBytes - 1);
  }
  std::vector<Request> agent_tls_cuts = tls_cuts;
  for (auto& cut : agent_tls_cuts) cut.range = cut.range.substr(0, cut.range.find('-') + 1);

  fmt::print(
      "stream: {} MiB file in the page cache, a playback session opened by the agent's window; "
      "servers on cores {} (nginx {} workers, the agent's runtime as many threads), libcurl client on "
      "cores {}; peer: nginx; each load's answers checked byte for byte first; HTTPS: TLSv1.3, "
      "TLS_AES_256_GCM_SHA384, X25519, the same leaf and key for both\n",
      mib, bench::cpu_list(split.servers), workers, bench::cpu_list(split.clients));
  const MappedFile media(dir / "www" / "media.mp4");
  bool ok = true;
  {
    Client agent_client(stream->user_agent), nginx_client(stream->user_agent);
    const Load loads[] = {
        {"stream route, whole file", whole, whole, true, false},
        {fmt::format("stream route, 1 MiB ranges x{}", kRangeRequests), ranges, ranges, true, false},
        {fmt::format("stream route, 1-byte ranges x{}", kFirstByteRequests), single_bytes, single_bytes,
         false, false},
        {fmt::format("stream route, pd cuts x{}", kPdRequests), agent_cuts, cuts, true, true}};
    ok = measure(loads, {agent_client, agent_url, agent_server}, {nginx_client, nginx_url, nginx_server},
                 media.bytes()) &&
         ok;
  }
  {
    // The client takes four cores (where the machine has them) for its hundred connections.
    const bench::CoreSplit wide = bench::split_cores(kServerCores, 2 * kServerCores);
    ok = many_streams(stream->target, stream->port, nginx->port(), stream->user_agent, agent_server,
                      nginx_server, size, wide.servers == split.servers ? wide.clients : split.clients) &&
         ok;
  }
  {
    const TlsPin pin{bundle.ca_file().string(), bundle.tls_host(), {stream->tls_port, tls_nginx->port()}};
    Client agent_client(stream->user_agent, &pin), nginx_client(stream->user_agent, &pin);
    const std::string nginx_tls_url =
        fmt::format("https://{}:{}/media.mp4", build_settings::kLocalTlsHost, tls_nginx->port());
    const Load loads[] = {
        {"HTTPS stream route, whole file", whole, whole, true, false},
        {fmt::format("HTTPS stream route, 1 MiB ranges x{}", kRangeRequests), ranges, ranges, true, false},
        {fmt::format("HTTPS stream route, pd cuts x{}", kPdRequests), agent_tls_cuts, tls_cuts, true, true}};
    ok = measure(loads, {agent_client, stream->tls_url, agent_server},
                 {nginx_client, nginx_tls_url, tls_nginx_server}, media.bytes()) &&
         ok;
  }
  nginx.reset();
  tls_nginx.reset();
  agent.reset();

  fmt::print(
      "(throughput: higher is better; time to first byte, slowest answer, CPU and p50/p99: lower is "
      "better)\n");

  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ok) fmt::print(stderr, "bench_stream: an answer had the wrong status or length, or a start failed\n");
  return ok ? 0 : 1;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_stream: {}\n", e.what());
  return 1;
}
