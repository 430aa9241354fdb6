// Many keep-alive connections at once, each asking random ranges of one file one after another,
// as many players seeking would: a client lighter than the servers it loads. Each thread serves
// its share of the connections with epoll, and a body's bytes are dropped in the kernel
// (MSG_TRUNC) instead of being copied out; only the head of each answer is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct RangeLoad {
  int port = 0;        // at 127.0.0.1
  std::string target;  // the request's path and query
  std::string user_agent;
  std::uint64_t file_size = 0;
  std::uint64_t range_bytes = 0;
  int connections = 1;
  int seconds = 5;
  std::uint64_t seed = 11;  // the same draws for the same seed
};

struct RangeLoadReport {
  std::uint64_t answers = 0;
  std::uint64_t body_bytes = 0;
  double seconds = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double client_cpu_seconds = 0;  // the client's threads
};

// Runs the load with one thread a core of `cores` (at most one a connection), each pinned to its
// core; none when a connection failed or an answer was not a 206 of the asked length.
std::optional<RangeLoadReport> run_range_load(const RangeLoad& load, const std::vector<int>& cores);

}  // namespace bench
