// The agent's origin is its own for the whole run: while the agent runs with its window and
// all three servers (plain HTTP, HTTPS, presence), no other program can listen on either
// loopback address of their ports, where a page's "localhost" (tried on [::1] first) would reach
// it; and the window's reload and a link handed over by a second start reach the agent.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"
#include "fake_cert_host/test_bundle.hpp"
#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/loopback_squatter.hpp"
#include "test_support/running_agent.hpp"
#include "url/url.hpp"
#include "window_probe.hpp"

namespace {

using test_support::Loopback;

// Another program that got a port of the agent: it answers every connection with a page of its
// own, as the program that took the origin would.
class StandIn {
 public:
  StandIn(Loopback address, std::uint16_t port) : socket_(address, port) {
    if (!socket_.held()) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd waiting{socket_.native_handle(), POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int client = ::accept(socket_.native_handle(), nullptr, nullptr);
        if (client < 0) continue;
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        const std::string page = "<!doctype html><title>stand-in</title><p>stand-in</p>";
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
            "Content-Length: " +
            std::to_string(page.size()) + "\r\n\r\n" + page;
        (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~StandIn() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool listens() const { return socket_.held(); }

 private:
  test_support::LoopbackSquatter socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const std::string kMainUiShown = "document.querySelector('[data-testid=\"section-title\"]')";

TEST(OriginWindow, NoOtherProgramListensOnTheAgentsPortsAndThePagesReachOnlyTheAgent) {
  if (const auto why = window_test_unavailable(AGENT_UI_PAGES_EMBEDDED); !why.empty()) GTEST_SKIP() << why;
  if (!test_support::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  fake_cert_host::TestBundle bundle;
  test_http::Server probe_server;
  WindowProbe probe(probe_server, [](const std::string& why) { ADD_FAILURE() << why; });
  const std::string app_id = "com.example.originwindow.p" + std::to_string(::getpid());
  auto env = window_env(app_id, probe.script());
  env.push_back(bundle.env());
  RunningAgent agent(WINDOW_HARNESS, env);
  ASSERT_TRUE(agent.spawned());
  const auto origin = probe.wait_for("return " + kMainUiShown + " ? location.origin : null;");
  ASSERT_TRUE(origin && origin->is_string()) << "the main UI did not load\n" << agent.err();
  const auto host = wait_for_tls_host(probe);
  ASSERT_TRUE(host) << "the agent serves no HTTPS with the test bundle\n" << agent.err();
  // "http://localhost:{port}" and "https://{host}:{port}/".
  const auto port_of = [](const std::string& address) {
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  };
  const auto plain_port = port_of(origin->get<std::string>());
  const auto tls_port = port_of(host->get<std::string>());

  // Every server port, on either loopback address; whoever got one keeps it for the rest.
  std::vector<std::unique_ptr<StandIn>> stand_ins;
  for (const std::uint16_t port : {plain_port, tls_port, std::uint16_t{52134}}) {
    for (const auto address : {Loopback::V6, Loopback::V4}) {
      auto stand_in = std::make_unique<StandIn>(address, port);
      EXPECT_FALSE(stand_in->listens()) << "another program listens on " << name_of(address) << ":" << port;
      stand_ins.push_back(std::move(stand_in));
    }
  }

  // The agent answers on both: a client of "localhost" meets it whichever it tries.
  const auto user_agent = probe.evaluate("return navigator.userAgent;");
  ASSERT_TRUE(user_agent && user_agent->is_string());
  for (const std::string address : {"[::1]", "127.0.0.1"}) {
    const auto hello = http_call(plain_port, {.path = "/hello",
                                              .headers = {"User-Agent: " + user_agent->get<std::string>(),
                                                          "Host: localhost:" + std::to_string(plain_port)},
                                              .address = address});
    EXPECT_EQ(hello.status, 200) << address;
    EXPECT_EQ(hello.body, "Hello, World!") << address;
  }

  // The window's reload reaches the agent's main UI.
  ASSERT_TRUE(
      probe.evaluate("window.beforeReload = true; setTimeout(() => location.reload(), 300); return true;"));
  EXPECT_TRUE(probe.wait_for("return " + kMainUiShown + " && !window.beforeReload ? true : null;"))
      << "the reload did not reach the agent\n"
      << agent.err();

  // So does a link that a second start hands over.
  const std::string page = origin->get<std::string>() + "/index.html?handed=1";
  const std::string link = "x-vantelo-agent://" + std::string(build_settings::kAppLinkHost) + "/open?" +
                           url::form_urlencoded_serialize({{"url", page}});
  RunningAgent second(WINDOW_HARNESS, window_env(app_id, probe.script()), {link});
  ASSERT_TRUE(second.spawned());
  ASSERT_TRUE(second.wait_exit().has_value()) << "the second start kept running";
  EXPECT_TRUE(probe.wait_for("return " + kMainUiShown + " && location.search === '?handed=1' ? true : null;"))
      << "the handed-over link did not reach the agent\n"
      << agent.err();

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  const auto ended = agent.wait_exit();
  ASSERT_TRUE(ended.has_value()) << "still running after the signal";
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << agent.err();
}

}  // namespace
