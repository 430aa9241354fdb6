/*
 * Writes an nginx configuration into the work directory, spawns nginx as a child process and
 * returns from the constructor once a TCP connection to it succeeds. Address, port and scheme are
 * settled first, because the configuration, the probe and url() all build on them. The destructor
 * stops the child and waits for it; the network namespace, being a member, is released only after
 * that, when nginx no longer runs in it.
 */
#include "nginx_source.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "test_support/network_namespace.hpp"

extern char** environ;

namespace bench {
namespace {

// Binding to port 0 makes the kernel pick a free port, which getsockname then reads back. The
// socket is closed again so that nginx can bind the port itself.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// A bare connect with nothing sent, so it serves plain and TLS listeners alike: it shows that the
// port is listening, not that a request would succeed.
bool accepts(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

NginxSource::NginxSource(const std::filesystem::path& root, const std::filesystem::path& work_dir,
                         int workers, NginxReach reach, const NginxTls* tls, int port) {
  if (reach == NginxReach::OtherHost) {
    network_ = std::make_unique<test_support::NetworkNamespace>();
    host_ = network_->address();
    port_ = 8080;  // the namespace is new: every port is free
  } else {
    port_ = port != 0 ? port : free_loopback_port();
  }
  std::filesystem::create_directories(work_dir);
  const auto config = work_dir / "nginx.conf";
  const auto error_log = (work_dir / "error.log").string();
  std::string serving = fmt::format("{}:{}", host_, port_);
  if (tls) {
    scheme_ = "https";
    // The text lands between "listen " and ";" in the template. Its first "ssl;" therefore ends
    // the listen directive, what follows are directives of the server block, and the last one has
    // no semicolon because the template adds it.
    serving += fmt::format(
        " ssl; ssl_certificate {}; ssl_certificate_key {}; ssl_protocols {}; "
        "ssl_conf_command Ciphersuites {}; ssl_ecdh_curve {}",
        tls->certificate.string(), tls->key.string(), tls->protocol, tls->cipher, tls->group);
  }
  // With "daemon off" the spawned process stays the master, so pid_ is the one to signal and wait
  // for. The temporary stream closes at the end of the statement, which puts the file on disk
  // before nginx reads it.
  std::ofstream(config) << fmt::format(
      R"(worker_processes {workers};
daemon off;
pid {pid};
error_log {log};
events {{ worker_connections 4096; }}
http {{
  access_log off;
  sendfile on;
  server {{ listen {serving}; root {root}; }}
}}
)",
      fmt::arg("workers", workers), fmt::arg("pid", (work_dir / "nginx.pid").string()),
      fmt::arg("log", error_log), fmt::arg("serving", serving), fmt::arg("root", root.string()));
  std::vector<std::string> args = {"nginx", "-e", error_log, "-p", work_dir.string(), "-c", config.string()};
  // `ip netns exec` runs nginx in the namespace under its own process id.
  if (network_) args.insert(args.begin(), {"ip", "netns", "exec", network_->name()});
  // The pointers refer into the strings of `args`, which must not change from here until the
  // spawn; the null entry ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  spawned_at_ = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start nginx (is it installed?)");
  }
  // Asked often, so that a start-up's measure is not the wait's step.
  for (int i = 0; i < 20000 && !accepts(host_, port_); ++i) {
    // 20000 steps of 250 us give nginx at least 5 s before the last probe below decides.
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  if (!accepts(host_, port_)) throw std::runtime_error("nginx did not come up, see " + error_log);
}

NginxSource::~NginxSource() {
  // kill() takes 0 and -1 as groups of processes, so only a real child's id may reach it.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string NginxSource::url(const std::string& file_name) const {
  return fmt::format("{}://{}:{}/{}", scheme_, host_, port_, file_name);
}

}  // namespace bench
