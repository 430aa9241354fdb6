// Requests per second and p99 latency of the agent's plain HTTP server on GET /hello against
// nginx serving a 13-byte file on a free loopback port, each under the same wrk load
// (1,000 keep-alive connections) in the same run.
//
//   bench_http_server [seconds]   (default 30)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "test_support/running_agent.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
const std::string kToken = "bench-5e0c1d7a-9b2f-4a63-8c1e-7f4d2a9b6c30";

struct Load {
  double requests_per_second = 0;
  double p99_ms = 0;
  std::string errors;  // wrk's error lines, empty when none
};

double to_ms(double value, const std::string& unit) {
  if (unit == "us") return value / 1000;
  if (unit == "s") return value * 1000;
  return value;
}

std::optional<Load> run_wrk(const std::string& url, int seconds, const std::string& user_agent) {
  const auto out = fs::temp_directory_path() / fmt::format("bench-wrk-{}.txt", ::getpid());
  std::string command = fmt::format("wrk -t4 -c1000 -d{}s --timeout 10s --latency", seconds);
  if (!user_agent.empty()) command += " -H 'User-Agent: " + user_agent + "'";
  command += " " + url + " > " + out.string() + " 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove(out);
  const std::string report = text.str();
  Load load;
  std::smatch m;
  if (!std::regex_search(report, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) return std::nullopt;
  load.requests_per_second = std::stod(m[1]);
  if (std::regex_search(report, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))")))
    load.p99_ms = to_ms(std::stod(m[1]), m[2]);
  if (std::regex_search(report, m, std::regex(R"((Socket errors:[^\n]*|Non-2xx[^\n]*))"))) load.errors = m[1];
  return load;
}

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// nginx in the foreground with a temporary prefix, serving "Hello, World!" as /hello.
class Nginx {
 public:
  Nginx() : port_(free_port()) {
    std::string pattern = (fs::temp_directory_path() / "bench-nginx-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    fs::create_directories(dir_ / "www");
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(dir_ / "www" / "hello") << "Hello, World!";
    std::ofstream(dir_ / "nginx.conf") << fmt::format(
        "daemon off;\nworker_processes auto;\npid {0}/nginx.pid;\nerror_log {0}/error.log;\n"
        "events {{ worker_connections 4096; }}\n"
        "http {{ access_log off; server {{ listen 127.0.0.1:{1}; root {0}/www; }} }}\n",
        dir_.string(), port_);
    std::string program = "nginx", prefix = "-p", prefix_dir = dir_.string(), config = "-c",
                config_path = (dir_ / "nginx.conf").string();
    char* argv[] = {program.data(), prefix.data(),      prefix_dir.data(),
                    config.data(),  config_path.data(), nullptr};
    started_ = posix_spawnp(&pid_, "nginx", nullptr, nullptr, argv, environ) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~Nginx() {
    if (started_) {
      ::kill(pid_, SIGQUIT);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool started() const { return started_; }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/hello", port_); }

 private:
  std::uint16_t port_;
  fs::path dir_;
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);

  RunningAgent agent(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken});
  const auto port = agent.wait_http_port();
  if (!port) {
    fmt::print(stderr, "the agent did not start: {}\n", agent.err());
    return 1;
  }
  const auto ours =
      run_wrk(fmt::format("http://127.0.0.1:{}/hello", *port), seconds, "bench Tessaro/" + kToken);
  Nginx nginx;
  if (!nginx.started()) {
    fmt::print(stderr, "nginx did not start\n");
    return 1;
  }
  const auto peer = run_wrk(nginx.url(), seconds, "");
  if (!ours || !peer) {
    fmt::print(stderr, "wrk failed\n");
    return 1;
  }
  fmt::print("GET /hello, 1000 keep-alive connections, {} s each (wrk -t4)\n", seconds);
  fmt::print("  agent: {:10.0f} req/s  p99 {:8.2f} ms  {}\n", ours->requests_per_second, ours->p99_ms,
             ours->errors);
  fmt::print("  nginx: {:10.0f} req/s  p99 {:8.2f} ms  {}\n", peer->requests_per_second, peer->p99_ms,
             peer->errors);
  fmt::print("  ratio agent/nginx: {:.2f} (requests/s)\n",
             ours->requests_per_second / peer->requests_per_second);
  return 0;
}
