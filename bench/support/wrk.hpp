// wrk as the load of a benchmark: one run on the client cores, its report read back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/fair_run.hpp"

namespace bench {

struct WrkRun {
  std::string url;
  int connections = 1;
  int seconds = 10;
  std::vector<std::string> headers;  // "Name: value"
  std::string script;                // a Lua script's path, or none
};

struct WrkReport {
  double requests_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double client_cpu_seconds = 0;  // what wrk itself used
};

// Runs wrk with one thread a client core (at most one a connection); none when wrk failed. Socket
// errors and answers other than 2xx or 3xx are printed.
std::optional<WrkReport> run_wrk(const WrkRun& run, const CoreSplit& split);

}  // namespace bench
