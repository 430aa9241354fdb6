// The agent's start without a window to its first /hello answer, with a library of 10, 1,000 and
// 10,000 items whose files are on disk, against nginx's start to its first answer. Both listen on
// the same port, known to the client before the start (the agent keeps it in its data folder, as
// it does for a user); the client asks every quarter millisecond from the client cores, the same
// plain request for both. Beside each row, the time this process takes to stat the library's
// files (what the agent must check of them at least).
//
//   bench_start_up
//   BENCH_AGENT=<program>   measures another build of the agent

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "content/migrations.hpp"
#include "db_util/migration.hpp"
#include "support/fair_run.hpp"
#include "support/nginx_source.hpp"
#include "test_support/running_agent.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kToken = "bench-start-8d3e6a1f-2c4b-4f7a-9e5d-0b1c2d3e4f50";
// The application identifier: the data folder's name under XDG_DATA_HOME.
constexpr const char* kAppFolder = "com.halvik.tessaro.agent";
// The file in the data folder that keeps the plain server's port from one run to the next.
constexpr const char* kKeptPortFile = "http-port";
constexpr std::size_t kServerCores = 2;
constexpr int kRounds = 7;
constexpr int kLibrarySizes[] = {10, 1'000, 10'000};

bool bind_loopback(int family, int port) {
  const int fd = ::socket(family, SOCK_STREAM, 0);
  bool bound = false;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ::close(fd);
  return bound;
}

// A port below the range of outgoing connections that both loopback addresses leave free, as the
// agent keeps one.
int free_kept_port() {
  for (int port = 20000 + ::getpid() % 5000; port < 32000; ++port)
    if (bind_loopback(AF_INET, port) && bind_loopback(AF_INET6, port)) return port;
  throw std::runtime_error("no free port to keep");
}

// GET /hello at 127.0.0.1:port on a new connection; true on a 200. A refused connection (nothing
// listens yet) answers at once.
bool hello(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = fmt::format(
        "GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUser-Agent: bench Tessaro/{}\r\nConnection: "
        "close\r\n\r\n",
        port, kToken);
    char head[16] = {};
    std::size_t got = 0;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      while (got < 12) {
        const ssize_t n = ::recv(fd, head + got, 12 - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    }
    ok = got == 12 && std::memcmp(head + 8, " 200", 4) == 0;
  }
  ::close(fd);
  return ok;
}

// Milliseconds from `started` to the first 200 of /hello on `port`; none within 30 s.
std::optional<double> first_hello(Clock::time_point started, int port) {
  while (Clock::now() - started < 30s) {
    if (hello(port)) return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    std::this_thread::sleep_for(250us);
  }
  return std::nullopt;
}

// A data folder whose library holds `items` records, each of a file in its content folder, and
// whose kept port is `port`.
fs::path make_data_home(const fs::path& home, int items, int port) {
  const fs::path data = home / kAppFolder;
  const fs::path content = data / "content";
  fs::create_directories(content);
  std::ofstream(data / kKeptPortFile) << port << "\n";
  SQLite::Database db((data / "content.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  if (auto migrated = db_util::run_migrations(db, content::content_migrations()); !migrated)
    throw std::runtime_error("content.db: " + migrated.error().to_string());
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(db,
                           "INSERT INTO content(key, url, size, duration, created_at, modified_at) "
                           "VALUES (?, ?, 1, 60, ?, ?)");
  for (int i = 0; i < items; ++i) {
    const fs::path file = content / fmt::format("item-{:05}.mp4", i);
    std::ofstream(file) << "x";
    insert.bind(1, fmt::format("bench-item-{}", i));
    insert.bind(2, "file://" + file.string());
    insert.bind(3, static_cast<std::int64_t>(1'700'000'000'000 + i));
    insert.bind(4, static_cast<std::int64_t>(1'700'000'000'000 + i));
    insert.exec();
    insert.reset();
  }
  transaction.commit();
  return data;
}

int library_records(const fs::path& data) {
  SQLite::Database db((data / "content.db").string(), SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT count(*) FROM content").getInt();
}

// Milliseconds to stat every file of the content folder, one call each.
double stat_files(const fs::path& content) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(content)) paths.push_back(entry.path().string());
  const auto started = Clock::now();
  int present = 0;
  struct stat info{};
  for (const auto& path : paths) present += ::stat(path.c_str(), &info) == 0;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (present != static_cast<int>(paths.size())) throw std::runtime_error("a library file is missing");
  return ms;
}

void print_row(const std::string& name, const std::vector<double>& ours, const std::vector<double>& theirs) {
  const double o = bench::median(ours), t = bench::median(theirs);
  fmt::print("{}: ours {:.1f}, peer {:.1f}, ratio {} (median of {}; {})\n", name, o, t,
             t > 0 ? fmt::format("{:.2f}", o / t) : std::string("-"), ours.size(), bench::load_average());
  std::fflush(stdout);
}

}  // namespace

int main() try {
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-start-up-{}", ::getpid());
  fs::create_directories(dir / "www");
  // nginx's workers may run as another user: they must be able to read its root.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(dir / "www" / "hello") << "Hello, World!";
  const bench::CoreSplit split = bench::split_cores(kServerCores);
  const int workers = static_cast<int>(split.servers.size());
  const int port = free_kept_port();
  fmt::print(
      "start-up to the first /hello answer: the agent without a window and nginx ({} workers) on cores {}, "
      "both on port {} known to the client on cores {}\n",
      workers, bench::cpu_list(split.servers), port, bench::cpu_list(split.clients));
  bench::PinnedThread client(split.clients);
  bool ok = true;
  for (const int items : kLibrarySizes) {
    const fs::path home = dir / fmt::format("home-{}", items);
    const fs::path data = make_data_home(home, items, port);
    std::vector<double> ours, theirs, stats;
    bench::interleaved_rounds(
        kRounds,
        [&](int) {
          std::optional<RunningAgent> agent;
          const auto started = Clock::now();
          {
            bench::PinnedThread pin(split.servers);
            agent.emplace(
                bench::agent_program(AGENT_EXECUTABLE),
                std::vector<std::string>{"VANTELO_DEV_TOKEN=" + kToken, "XDG_DATA_HOME=" + home.string()});
          }
          if (auto ms = first_hello(started, port)) ours.push_back(*ms);
          else
            fmt::print(stderr, "bench_start_up: the agent did not answer on port {}\n{}\n", port,
                       agent->err());
        },
        [&](int round) {
          std::optional<bench::NginxSource> nginx;
          {
            bench::PinnedThread pin(split.servers);
            nginx.emplace(dir / "www", dir / fmt::format("nginx-{}-{}", items, round), workers,
                          bench::NginxReach::Loopback, nullptr, port);
          }
          if (auto ms = first_hello(nginx->spawned_at(), port)) theirs.push_back(*ms);
          stats.push_back(stat_files(data / "content"));
        });
    const int kept = library_records(data);
    if (kept != items) fmt::print(stderr, "bench_start_up: the library kept {} of {} records\n", kept, items);
    ok = ok && kept == items && ours.size() == kRounds && theirs.size() == kRounds;
    print_row(fmt::format("start-up to the first /hello ms, library of {} items", items), ours, theirs);
    fmt::print("stat of the library's {} files ms: {:.2f} (median of {})\n", items, bench::median(stats),
               stats.size());
  }
  fmt::print("(lower is better)\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_start_up: {}\n", e.what());
  return 1;
}
