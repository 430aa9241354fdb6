// Requests per second and p99 latency of the agent's plain HTTP server on GET /hello against
// nginx serving a 13-byte file named hello, both on the server cores with as many threads as
// workers, loaded by wrk on the client cores with 10, 100 and 1000 keep-alive connections, in
// interleaved rounds; beside each, the CPU the server's processes used per request. Then the
// servers' CPU time per /hello of one keep-alive client that pauses 0.25, 1, 2 and 3 ms between
// its requests, and the agent's CPU (in cores) while a client without the token asks a thousand
// times a second, against nginx's for as many answers.
//
//   bench_http_server [seconds per run]   (default 10)
//   BENCH_AGENT=<program>   measures another build of the agent (to compare two builds)

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/fair_run.hpp"
#include "support/nginx_source.hpp"
#include "support/process_cpu.hpp"
#include "support/process_memory.hpp"
#include "support/wrk.hpp"
#include "test_support/raw_client.hpp"
#include "test_support/running_agent.hpp"

namespace {

namespace fs = std::filesystem;
const std::string kToken = "bench-5e0c1d7a-9b2f-4a63-8c1e-7f4d2a9b6c30";
constexpr int kRounds = 3;
constexpr int kConnections[] = {10, 100, 1000};

struct Load {
  double requests_per_second = 0;
  double p99_ms = 0;
  double cpu_us_per_request = 0;  // the server's processes, over the run
};

// One wrk run on the client cores, with the CPU the server's processes used meanwhile; none when
// wrk failed.
std::optional<Load> run_wrk(const std::string& url, int connections, int seconds,
                            const std::string& user_agent, const bench::CoreSplit& split,
                            const std::vector<pid_t>& server) {
  bench::WrkRun run{url, connections, seconds};
  if (!user_agent.empty()) run.headers.push_back("User-Agent: " + user_agent);
  const double cpu_before = bench::cpu_seconds(server);
  const auto report = bench::run_wrk(run, split);
  const double cpu = bench::cpu_seconds(server) - cpu_before;
  if (!report) return std::nullopt;
  const double requests = report->requests_per_second * seconds;
  return Load{report->requests_per_second, report->p99_ms, requests > 0 ? cpu * 1e6 / requests : 0};
}

// One keep-alive client asking `request` (whose answers end with `last`) for `span`: after each
// answer it pauses `pause`, or, with `every`, it asks on that beat. The server's CPU time per
// answer and in cores (its processes' time on a core over the span); none when an answer failed.
struct PacedLoad {
  std::chrono::microseconds pause{0};
  std::chrono::microseconds every{0};
  std::chrono::milliseconds span{1500};
};

struct ServerCpu {
  double per_answer_us = 0;
  double cores = 0;
};

std::optional<ServerCpu> paced_client(std::uint16_t port, pid_t server, const std::string& request,
                                      std::string_view last, const PacedLoad& load) {
  using Clock = std::chrono::steady_clock;
  auto client = std::make_unique<RawClient>(port);
  if (!client->connected()) return std::nullopt;
  const auto before = bench::run_time_with_children(server);
  const auto start = Clock::now();
  long answers = 0;
  for (auto next = start; Clock::now() < start + load.span; ++answers) {
    if (load.every.count() > 0) {
      std::this_thread::sleep_until(next);
      next += load.every;
    }
    if (!client->send(request)) return std::nullopt;
    const std::string answer = client->read_until(last, std::chrono::seconds(5));
    if (status_of(answer) == 0) return std::nullopt;
    // nginx ends a keep-alive connection after its thousandth request.
    if (answer.find("Connection: close") != std::string::npos) client = std::make_unique<RawClient>(port);
    if (load.pause.count() > 0) std::this_thread::sleep_for(load.pause);
  }
  const double ran_us =
      std::chrono::duration<double, std::micro>(bench::run_time_with_children(server) - before).count();
  const double span_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  return ServerCpu{answers > 0 ? ran_us / static_cast<double>(answers) : 0, ran_us / span_us};
}

std::string hello_request(std::uint16_t port, const std::string& user_agent) {
  return fmt::format("GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUser-Agent: {}\r\n\r\n", port, user_agent);
}

}  // namespace

int main(int argc, char** argv) try {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);

  const auto split = bench::split_cores();
  const int workers = static_cast<int>(split.servers.size());
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-http-server-{}", ::getpid());
  fs::create_directories(dir / "www");
  // nginx's workers may run as another user: they must be able to read the root.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(dir / "www" / "hello") << "Hello, World!";

  std::optional<RunningAgent> agent;
  std::optional<bench::NginxSource> nginx;
  {
    // Both servers inherit the server cores; the agent's runtime runs one thread a core.
    bench::PinnedThread pinned(split.servers);
    agent.emplace(bench::agent_program(AGENT_EXECUTABLE),
                  std::vector<std::string>{"VANTELO_DEV_TOKEN=" + kToken});
    nginx.emplace(dir / "www", dir / "nginx", workers);
  }
  const auto port = agent->wait_http_port();
  if (!port) {
    fmt::print(stderr, "the agent did not start: {}\n", agent->err());
    return 1;
  }
  const std::string our_url = fmt::format("http://127.0.0.1:{}/hello", *port);
  const std::vector<pid_t> agent_processes{agent->pid()};
  std::vector<pid_t> nginx_processes = bench::children_of(nginx->pid());
  nginx_processes.push_back(nginx->pid());
  const std::string user_agent = "bench Tessaro/" + kToken;

  fmt::print("GET /hello: servers on cores {} ({} threads / workers), wrk on cores {}, {} s a run\n",
             bench::cpu_list(split.servers), workers, bench::cpu_list(split.clients), seconds);
  bool failed = false;
  for (const int connections : kConnections) {
    std::vector<double> our_rate, their_rate, our_p99, their_p99, our_cpu, their_cpu;
    auto measure = [&](const std::string& url, const std::string& agent_header,
                       const std::vector<pid_t>& server, std::vector<double>& rate, std::vector<double>& p99,
                       std::vector<double>& cpu) {
      if (auto load = run_wrk(url, connections, seconds, agent_header, split, server)) {
        rate.push_back(load->requests_per_second);
        p99.push_back(load->p99_ms);
        cpu.push_back(load->cpu_us_per_request);
      } else {
        failed = true;
      }
    };
    bench::interleaved_rounds(
        kRounds, [&](int) { measure(our_url, user_agent, agent_processes, our_rate, our_p99, our_cpu); },
        [&](int) { measure(nginx->url("hello"), "", nginx_processes, their_rate, their_p99, their_cpu); });
    const double ours = bench::median(our_rate), theirs = bench::median(their_rate);
    const double ours_p99 = bench::median(our_p99), theirs_p99 = bench::median(their_p99);
    fmt::print("/hello {} connections, req/s: ours {:.0f}, peer {:.0f}, ratio {:.2f} (median of {}; {})\n",
               connections, ours, theirs, theirs > 0 ? ours / theirs : 0.0, kRounds, bench::load_average());
    fmt::print("/hello {} connections, p99 ms: ours {:.2f}, peer {:.2f}, ratio {:.2f} (median of {}; {})\n",
               connections, ours_p99, theirs_p99, theirs_p99 > 0 ? ours_p99 / theirs_p99 : 0.0, kRounds,
               bench::load_average());
    const double ours_cpu = bench::median(our_cpu), theirs_cpu = bench::median(their_cpu);
    fmt::print(
        "/hello {} connections, server CPU per request us: ours {:.1f}, peer {:.1f}, ratio {:.2f} (median of "
        "{}; {})\n",
        connections, ours_cpu, theirs_cpu, theirs_cpu > 0 ? ours_cpu / theirs_cpu : 0.0, kRounds,
        bench::load_average());
    std::fflush(stdout);
  }

  // One client on a client core; the servers' CPU per answer (or in cores), ours and the peer's.
  auto paced_rows = [&](const std::string& name, const std::string& our_user_agent, std::string_view our_last,
                        const PacedLoad& load, bool in_cores) {
    bench::PinnedThread pinned(split.clients);
    std::vector<double> ours, theirs;
    auto measure = [&](std::uint16_t at, pid_t server, const std::string& request, std::string_view last,
                       std::vector<double>& into) {
      if (auto cpu = paced_client(at, server, request, last, load)) {
        into.push_back(in_cores ? cpu->cores : cpu->per_answer_us);
      } else {
        fmt::print(stderr, "{}: a request failed\n", name);
        failed = true;
      }
    };
    const auto nginx_port = static_cast<std::uint16_t>(nginx->port());
    bench::interleaved_rounds(
        kRounds,
        [&](int) { measure(*port, agent->pid(), hello_request(*port, our_user_agent), our_last, ours); },
        [&](int) {
          measure(nginx_port, nginx->pid(), hello_request(nginx_port, "bench"), "Hello, World!", theirs);
        });
    const double o = bench::median(ours), t = bench::median(theirs);
    fmt::print("{}: ours {:.{}f}, peer {:.{}f}, ratio {:.2f} (median of {}; {})\n", name, o, in_cores ? 3 : 0,
               t, in_cores ? 3 : 0, t > 0 ? o / t : 0.0, kRounds, bench::load_average());
    std::fflush(stdout);
  };
  for (const double pause_ms : {0.25, 1.0, 2.0, 3.0}) {
    PacedLoad load;
    load.pause = std::chrono::microseconds(static_cast<long>(pause_ms * 1000));
    paced_rows(
        fmt::format("/hello, one client pausing {} ms between requests, server CPU us per request", pause_ms),
        user_agent, "Hello, World!", load, false);
  }
  PacedLoad flood;
  flood.every = std::chrono::milliseconds(1);
  flood.span = std::chrono::milliseconds(3000);
  paced_rows("/hello at 1 kHz without the token (ours refuses each, the peer answers), server CPU cores",
             "curl/7.88.1", "\r\n\r\n", flood, true);

  nginx.reset();
  agent.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failed ? 1 : 0;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_http_server: {}\n", e.what());
  return 1;
}
