// Resident memory and threads of the agent running as the backend alone (no window), idle after
// start-up with a fresh data folder, against an idle nginx with as many workers as the agent has
// server cores (master and workers summed), in interleaved rounds; then where the agent's
// resident pages are, by kind of mapping, and who owns its threads.
//
//   bench_idle_memory   (BENCH_AGENT=<program> measures another build of the agent)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "support/fair_run.hpp"
#include "support/nginx_source.hpp"
#include "support/process_memory.hpp"
#include "test_support/running_agent.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kIdleLimit = 30s;

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

struct Round {
  bench::ResidentMemory memory;
  bench::MemoryBreakdown breakdown;
  std::map<std::string, int> threads;
};

std::optional<Round> agent_round(const bench::CoreSplit& split, const std::string& program) {
  std::optional<RunningAgent> agent;
  {
    bench::PinnedThread pin{split.servers};
    agent.emplace(program);
  }
  if (!agent->wait_http_port()) {
    fmt::print(stderr, "the agent did not start: {}\n", agent->err());
    return std::nullopt;
  }
  if (!bench::wait_idle({agent->pid()}, kIdleLimit))
    fmt::print(stderr, "the agent was still busy; measured anyway\n");
  return Round{bench::resident_memory(agent->pid()), bench::memory_breakdown(agent->pid()),
               bench::thread_names(agent->pid())};
}

bench::ResidentMemory nginx_round(const bench::CoreSplit& split, const fs::path& dir) {
  fs::create_directories(dir / "www");
  std::optional<bench::NginxSource> nginx;
  {
    bench::PinnedThread pin{split.servers};
    nginx.emplace(dir / "www", dir / "nginx", static_cast<int>(split.servers.size()));
  }
  // The master accepts connections before it has forked every worker.
  const auto workers = split.servers.size();
  std::vector<pid_t> processes;
  for (int i = 0; i < 500 && (processes = bench::children_of(nginx->pid())).size() < workers; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  if (processes.size() < workers)
    fmt::print(stderr, "nginx started {} of {} workers\n", processes.size(), workers);
  processes.push_back(nginx->pid());
  if (!bench::wait_idle(processes, kIdleLimit)) fmt::print(stderr, "nginx was still busy; measured anyway\n");
  bench::ResidentMemory total;
  for (pid_t pid : processes) total += bench::resident_memory(pid);
  return total;
}

void print_row(const std::string& name, double ours, double peer, const std::string& unit) {
  fmt::print("{}: ours {:.1f}{}, peer {:.1f}{}, ratio {:.2f} (median of 3; {})\n", name, ours, unit, peer,
             unit, peer > 0 ? ours / peer : 0.0, bench::load_average());
}

void print_breakdown(const Round& round) {
  const auto& m = round.memory;
  const auto& b = round.breakdown;
  fmt::print("  agent, last round: VmRSS {:.1f} MB = RssAnon {:.1f} + RssFile {:.1f} + RssShmem {:.1f}\n",
             mb(m.rss_kb), mb(m.anon_kb), mb(m.file_kb), mb(m.shmem_kb));
  fmt::print("    malloc: main heap {:.1f} MB, {} arenas {:.1f} MB\n", mb(b.main_heap_kb), b.arenas,
             mb(b.arenas_kb));
  fmt::print("    stacks: {} of them, {:.1f} MB\n", b.stacks, mb(b.stacks_kb));
  fmt::print("    other anonymous: {:.1f} MB\n", mb(b.other_anon_kb));
  fmt::print("    program file: {:.1f} MB mapped, {:.1f} MB written data\n", mb(b.binary_file_kb),
             mb(b.binary_anon_kb));
  fmt::print("    shared libraries: {:.1f} MB mapped, {:.1f} MB written data; largest:",
             mb(b.libraries_file_kb), mb(b.libraries_anon_kb));
  for (std::size_t i = 0; i < b.largest_libraries.size() && i < 8; ++i) {
    fmt::print(" {} {:.1f}", b.largest_libraries[i].first, mb(b.largest_libraries[i].second));
  }
  fmt::print("\n    threads ({}):", m.threads);
  for (const auto& [name, count] : round.threads) fmt::print(" {} x{}", name, count);
  fmt::print("\n");
}

}  // namespace

int main() {
  const std::string program = bench::agent_program(AGENT_EXECUTABLE);
  const auto split = bench::split_cores();
  std::string pattern = (fs::temp_directory_path() / "bench-idle-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  std::vector<double> our_rss, peer_rss, our_anon, peer_anon, our_threads, peer_threads;
  std::optional<Round> last;
  bool failed = false;
  bench::interleaved_rounds(
      3,
      [&](int) {
        auto round = agent_round(split, program);
        if (!round) {
          failed = true;
          return;
        }
        our_rss.push_back(mb(round->memory.rss_kb));
        our_anon.push_back(mb(round->memory.anon_kb));
        our_threads.push_back(round->memory.threads);
        last = std::move(round);
      },
      [&](int round) {
        const auto memory = nginx_round(split, dir / std::to_string(round));
        peer_rss.push_back(mb(memory.rss_kb));
        peer_anon.push_back(mb(memory.anon_kb));
        peer_threads.push_back(memory.threads);
      });
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (failed || !last) return 1;
  fmt::print(
      "backend alone, idle, fresh data folder; nginx with {} workers on cores {} (master and workers)\n",
      split.servers.size(), bench::cpu_list(split.servers));
  print_row("backend alone, idle RSS", bench::median(our_rss), bench::median(peer_rss), " MB");
  // Resident memory counts the shared libraries' pages, which stay in the page cache for every
  // process that maps them; the process's own memory is its anonymous part.
  print_row("backend alone, idle private (anonymous) memory", bench::median(our_anon),
            bench::median(peer_anon), " MB");
  print_row("backend alone, idle threads", bench::median(our_threads), bench::median(peer_threads), "");
  print_breakdown(*last);
  return 0;
}
