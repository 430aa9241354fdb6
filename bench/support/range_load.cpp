/*
 * Loads a local server with range requests from several threads and reports throughput, answer
 * times and the client's CPU time. run_range_load deals the connections out to workers, each with
 * its own thread, core, random numbers and results, so they share only the read-only settings and
 * need no lock. A worker connects and asks once on every connection; from then on epoll tells it
 * which sockets are ready, and finishing one answer sends the next request on the same socket.
 * Results are merged after all threads have joined, and one failed worker voids the whole run.
 */
#include "range_load.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <random>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// RUSAGE_THREAD covers the calling thread alone, so a worker has to take both of its readings on
// its own thread.
double thread_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // Without this, a small request could be held back until earlier data is acknowledged, and that
  // wait would show up in the answer times.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// "HTTP/1.1 206 ..." with a Content-Length: the body's length; none for any other answer.
std::optional<std::uint64_t> partial_content_length(std::string_view head) {
  // "HTTP/1.1" fills the first 8 characters, so the status starts with the space at index 8.
  if (head.size() < 12 || head.substr(8, 4) != " 206") return std::nullopt;
  // `at` stands on the line break before each header, which passes over the status line.
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    const auto line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name != "content-length") continue;
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The number has to fill the whole value: "100" is taken, "100x" gives none.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
  }
  return std::nullopt;
}

// What must survive between two reads of a socket. The head grows until its blank line has come,
// then `in_body` is set and `body_left` counts down to 0.
struct Connection {
  int fd = -1;
  std::string head;  // the answer's head as far as it came
  bool in_body = false;
  std::uint64_t body_left = 0;
  Clock::time_point asked;
};

// One thread's share of the connections, on one core.
struct Worker {
  // The settings are held by reference and must outlive the worker. run_range_load fills this
  // struct by position, so the order of the fields matters.
  const RangeLoad& load;
  std::vector<Connection> connections;
  std::mt19937_64 random;
  std::vector<double> answers_ms;
  std::uint64_t body_bytes = 0;
  double cpu_seconds = 0;
  bool failed = false;

  bool ask(Connection& c) {
    // For a file of 1000 bytes and ranges of 100, `first` lies in 0 to 900, and the last possible
    // request is bytes=900-999, both ends included. run_range_load's check of the sizes keeps the
    // divisor at 1 or more.
    const std::uint64_t first = random() % (load.file_size - load.range_bytes + 1);
    const std::string request =
        fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUser-Agent: {}\r\nRange: bytes={}-{}\r\n\r\n",
                    load.target, load.port, load.user_agent, first, first + load.range_bytes - 1);
    c.head.clear();
    c.in_body = false;
    // Taken before the send, so the answer time includes it.
    c.asked = Clock::now();
    // A small request into an empty send buffer goes out whole.
    return ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }

  // Reads what has come on `c`; false on an error or an unexpected answer.
  bool read(Connection& c, Clock::time_point deadline, char* scratch, std::size_t scratch_size) {
    for (;;) {
      ssize_t n = 0;
      if (!c.in_body) {
        char buffer[4096];
        n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          c.head.append(buffer, static_cast<std::size_t>(n));
          const auto end = c.head.find("\r\n\r\n");
          if (end == std::string::npos) continue;
          const auto length = partial_content_length(std::string_view(c.head).substr(0, end + 2));
          // The read that completes the head may bring the start of the body too: with 4096 bytes
          // in hand and the blank line at 250, 3842 are body. More than the whole body is an
          // error, since only one request is open at a time.
          const std::uint64_t already = c.head.size() - (end + 4);
          if (!length || *length != load.range_bytes || already > *length) return false;
          c.in_body = true;
          c.body_left = *length - already;
          body_bytes += already;
        }
      } else if (c.body_left > 0) {
        // The kernel drops the bytes without copying them out.
        n = ::recv(c.fd, scratch, std::min<std::uint64_t>(c.body_left, scratch_size),
                   MSG_DONTWAIT | MSG_TRUNC);
        if (n > 0) {
          c.body_left -= static_cast<std::uint64_t>(n);
          body_bytes += static_cast<std::uint64_t>(n);
        }
      }
      // Each pass has made one recv, because a finished body either leads to a new request or
      // leaves the loop, so 0 can only mean the end of the stream.
      if (n == 0) return false;  // the server closed the connection
      // Nothing more to read for now is the normal way out. The poll is level-triggered, so unread
      // bytes are reported again.
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      if (c.in_body && c.body_left == 0) {
        const auto now = Clock::now();
        answers_ms.push_back(std::chrono::duration<double, std::milli>(now - c.asked).count());
        // An answer that ends at or after the deadline is still counted, but no further request
        // follows it.
        if (now >= deadline) return true;
        if (!ask(c)) return false;
      }
    }
  }

  void run(int core, Clock::time_point deadline) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
    const double cpu_start = thread_cpu_seconds();
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    constexpr std::size_t kScratch = 1 << 20;  // never written: the reads drop their bytes
    const auto scratch = std::make_unique<char[]>(kScratch);
    for (std::size_t i = 0; i < connections.size() && !failed; ++i) {
      auto& c = connections[i];
      c.fd = connect_to(load.port);
      epoll_event event{};
      event.events = EPOLLIN;
      // The event carries the connection's index, which holds as long as the vector is not
      // reordered during the run.
      event.data.u64 = i;
      if (c.fd < 0 || ::epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &event) != 0 || !ask(c)) failed = true;
    }
    std::vector<epoll_event> events(connections.size());
    while (!failed && Clock::now() < deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The time left rounds down, so the floor of 1 ms prevents spinning on 0 in the last
      // millisecond, and prevents a negative value, which would wait without end.
      const int n = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(std::max<long long>(left, 1)));
      if (n < 0 && errno != EINTR) failed = true;
      for (int i = 0; i < n && !failed; ++i)
        if (!read(connections[events[i].data.u64], deadline, scratch.get(), kScratch)) failed = true;
    }
    for (auto& c : connections)
      if (c.fd >= 0) ::close(c.fd);
    ::close(poller);
    cpu_seconds = thread_cpu_seconds() - cpu_start;
  }
};

// Takes the value at the rounded-down index: of 100 values, a share of 0.99 gives index 98.
// nth_element reorders `values` just enough for that, which is why they are not const.
double percentile(std::vector<double>& values, double share) {
  if (values.empty()) return 0;
  const auto at =
      values.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

}  // namespace

std::optional<RangeLoadReport> run_range_load(const RangeLoad& load, const std::vector<int>& cores) {
  if (cores.empty() || load.connections < 1 || load.range_bytes == 0 || load.range_bytes > load.file_size)
    return std::nullopt;
  // No more threads than connections, so that no worker is left with an empty event list, which
  // epoll_wait rejects.
  const std::size_t threads = std::min<std::size_t>(cores.size(), static_cast<std::size_t>(load.connections));
  std::vector<Worker> workers;
  for (std::size_t t = 0; t < threads; ++t)
    workers.push_back(Worker{load, {}, std::mt19937_64(load.seed + t), {}, 0, 0, false});
  // Dealt in turn: 10 connections on 4 threads make 3, 3, 2 and 2.
  for (int i = 0; i < load.connections; ++i)
    workers[static_cast<std::size_t>(i) % threads].connections.emplace_back();
  const auto started = Clock::now();
  const auto deadline = started + std::chrono::seconds(load.seconds);
  {
    // The jthreads join at the end of this block, so the workers' results are complete when read
    // below. The vector of workers must not grow while they run, as each thread uses its element
    // in place.
    std::vector<std::jthread> running;
    for (std::size_t t = 0; t < threads; ++t)
      running.emplace_back([&, t] { workers[t].run(cores[t], deadline); });
  }
  RangeLoadReport report;
  report.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<double> answers_ms;
  bool failed = false;
  for (auto& w : workers) {
    failed = failed || w.failed;
    answers_ms.insert(answers_ms.end(), w.answers_ms.begin(), w.answers_ms.end());
    report.body_bytes += w.body_bytes;
    report.client_cpu_seconds += w.cpu_seconds;
  }
  if (failed) {
    fmt::print(stderr, "range load on port {}: a connection failed or an answer was not the asked range\n",
               load.port);
    return std::nullopt;
  }
  report.answers = answers_ms.size();
  report.p50_ms = percentile(answers_ms, 0.50);
  report.p99_ms = percentile(answers_ms, 0.99);
  return report;
}

}  // namespace bench
