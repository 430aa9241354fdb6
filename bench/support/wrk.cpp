/*
 * Runs the wrk load generator through the shell, pinned to the client cores, and picks the request
 * rate and latencies out of its printed report. The report passes through a temporary file named
 * after this process, so that benchmarks running side by side keep separate ones. Readings of the
 * children's CPU time just before and after the command give the client's cost.
 */
#include "wrk.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

namespace bench {
namespace {

double to_ms(double value, const std::string& unit) {
  if (unit == "us") return value / 1000;
  if (unit == "s") return value * 1000;
  return value;
}

// A report line such as "99%    1.50ms" gives 1.5, and "1.50s" gives 1500.
std::optional<double> percentile_ms(const std::string& report, const std::string& percent) {
  std::smatch m;
  if (!std::regex_search(report, m, std::regex(percent + R"(%\s+([0-9.]+)(us|ms|s))"))) return std::nullopt;
  return to_ms(std::stod(m[1]), m[2]);
}

// Counts only children that have ended and been waited for. The shell and wrk are included once
// std::system returns, while a server still running is not.
double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

std::optional<WrkReport> run_wrk(const WrkRun& run, const CoreSplit& split) {
  const auto out = std::filesystem::temp_directory_path() / fmt::format("bench-wrk-{}.txt", ::getpid());
  // wrk needs at least one connection a thread: 8 client cores and 4 connections make 4 threads.
  const int threads = std::max(1, std::min<int>(static_cast<int>(split.clients.size()), run.connections));
  std::string command = fmt::format("taskset -c {} wrk -t{} -c{} -d{}s --timeout 10s --latency",
                                    cpu_list(split.clients), threads, run.connections, run.seconds);
  for (const auto& header : run.headers) command += " -H '" + header + "'";
  if (!run.script.empty()) command += " -s " + run.script;
  command += " " + run.url + " > " + out.string() + " 2>&1";
  const double cpu_before = children_cpu_seconds();
  const int status = std::system(command.c_str());
  const double cpu_after = children_cpu_seconds();
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(out);
  const std::string report = text.str();
  std::smatch m;
  if (status != 0 || !std::regex_search(report, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    fmt::print(stderr, "wrk failed on {}:\n{}\n", run.url, report);
    return std::nullopt;
  }
  WrkReport result;
  result.requests_per_second = std::stod(m[1]);
  // A percentile not found in the report becomes 0 and does not fail the run.
  result.p50_ms = percentile_ms(report, "50").value_or(0);
  result.p99_ms = percentile_ms(report, "99").value_or(0);
  result.client_cpu_seconds = cpu_after - cpu_before;
  // Socket errors and answers outside 2xx are only printed; the figures are still returned.
  if (std::regex_search(report, m, std::regex(R"((Socket errors:[^\n]*|Non-2xx[^\n]*))")))
    fmt::print(stderr, "wrk on {}: {}\n", run.url, std::string(m[1]));
  return result;
}

}  // namespace bench
