// 1,000 keep-alive connections from wrk (a second process on 127.0.0.1) for 30 s on the
// greeting and on a JSON-body route: no socket error, no crash, no descriptor left open.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_support/read_file.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/user_agent.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string kToken = "load-7d1c2a8e-2f4b-4c55-8e0a-61b1c0c4e9f3";
const std::string kUa = test_support::trusted_user_agent(kToken);

bool have_wrk() { return std::system("command -v wrk >/dev/null 2>&1") == 0; }

// Runs wrk with the given script and URL; its report.
std::string run_wrk(const std::string& script, const std::string& url) {
  const std::string out = testing::TempDir() + "wrk-" + std::to_string(::getpid()) + ".txt";
  const std::string command =
      "wrk -t4 -c1000 -d30s --timeout 30s --latency -s " + script + " " + url + " > " + out + " 2>&1";
  std::system(command.c_str());
  auto text = test_support::read_file(out);
  std::filesystem::remove(out);
  return text;
}

std::string write_script(const std::string& name, const std::string& body) {
  const std::string path = testing::TempDir() + name + "-" + std::to_string(::getpid()) + ".lua";
  std::ofstream(path) << body;
  return path;
}

// The descriptors of the agent settle once the load's connections have closed: on a busy machine
// one or two of them were seen closing about ten seconds after the load, so a leak is what stays
// past thirty.
std::size_t settled_descriptors(const RunningAgent& agent, std::size_t expected) {
  std::size_t now = agent.open_descriptors();
  for (int i = 0; i < 600 && now > expected; ++i) {
    std::this_thread::sleep_for(50ms);
    now = agent.open_descriptors();
  }
  return now;
}

TEST(AgentLoad, ThousandKeepAliveConnectionsFor30sLeaveNoErrorAndNoDescriptor) {
  if (!have_wrk()) GTEST_SKIP() << "wrk is not installed (./dev setup installs it)";
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);  // wrk inherits it

  RunningAgent agent(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken});
  ASSERT_TRUE(agent.spawned());
  const auto port = agent.wait_http_port();
  ASSERT_TRUE(port.has_value()) << agent.err();
  ASSERT_EQ(http_call(*port, {"GET", "/hello", {"User-Agent: " + kUa}}).status, 200);
  const std::size_t before = agent.open_descriptors();
  const std::string base = "http://127.0.0.1:" + std::to_string(*port);

  struct Run {
    std::string name;
    std::string script;
    std::string path;
  };
  const Run runs[] = {
      {"hello", "wrk.headers[\"User-Agent\"] = \"" + kUa + "\"\n", "/hello"},
      {"json",
       "wrk.method = \"POST\"\nwrk.body = '{\"ids\":[]}'\nwrk.headers[\"Content-Type\"] = "
       "\"application/json\"\n"
       "wrk.headers[\"User-Agent\"] = \"" +
           kUa + "\"\n",
       "/download/pause"},
  };
  for (const auto& run : runs) {
    const auto script = write_script(run.name, run.script);
    const auto report = run_wrk(script, base + run.path);
    std::filesystem::remove(script);
    std::cout << "[ wrk " << run.name << " ]\n" << report;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, std::regex(R"((\d+) requests in)"))) << report;
    EXPECT_GT(std::stoll(m[1]), 0) << report;
    // No connection may fail. Answers slower than wrk's limit are counted apart: the sanitizer
    // build on a busy machine is no measure of speed (./dev bench is).
    if (std::regex_search(
            report, m,
            std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))"))) {
      EXPECT_EQ(m[1], "0") << run.name << ": " << report;
      EXPECT_EQ(m[2], "0") << run.name << ": " << report;
      EXPECT_EQ(m[3], "0") << run.name << ": " << report;
    }
    if (run.name == "hello") {
      EXPECT_EQ(report.find("Non-2xx"), std::string::npos) << report;
    }
    EXPECT_EQ(::waitpid(agent.pid(), nullptr, WNOHANG), 0) << "the agent ended under load";
    EXPECT_EQ(http_call(*port, {"GET", "/hello", {"User-Agent: " + kUa}}).status, 200)
        << "after " << run.name;
  }
  // Fewer is fine (a descriptor opened lazily before the load may have closed since); more is a leak.
  EXPECT_LE(settled_descriptors(agent, before), before);
}

}  // namespace
