// Broken, oversized and slow requests against the built agent: each gets its answer or a closed
// connection, and the agent keeps answering.

#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include <gtest/gtest.h>

#include "test_support/raw_client.hpp"
#include "test_support/running_agent.hpp"

namespace {

using namespace std::chrono_literals;

const std::string kToken = "bad-3a9d52f0-8a1c-4c0e-9d7b-2b7f1e6c5a40";
const std::string kUa = "User-Agent: agent Tessaro/" + kToken + "\r\n";

TEST(AgentBadInput, EveryBadRequestEndsAloneAndTheAgentGoesOn) {
  RunningAgent agent(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken});
  ASSERT_TRUE(agent.spawned());
  const auto port = agent.wait_http_port();
  ASSERT_TRUE(port.has_value()) << agent.err();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(*port) + "\r\n";
  const std::string past_limit = std::to_string(2 * 1024 * 1024 + 1);
  const std::string json_post =
      "POST /download/remove HTTP/1.1\r\n" + host + kUa + "Content-Type: application/json\r\n";
  struct Case {
    std::string name;
    std::string bytes;
    bool close_write;
    int status;  // 0: closed without an answer
  };
  const Case cases[] = {
      {"truncated request line", "GET /hel", true, 0},
      {"truncated header", "GET /hello HTTP/1.1\r\n" + host + kUa, true, 0},
      {"garbage", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not http\r\n\r\n", false, 400},
      {"oversized header",
       "GET /hello HTTP/1.1\r\n" + host + kUa + "X-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n", false,
       431},
      {"body past 2 MiB", json_post + "Content-Length: " + past_limit + "\r\n\r\n{\"ids\":[", false, 413},
      {"body shorter than its length", json_post + "Content-Length: 100\r\n\r\n{\"ids\":[]}", true, 400},
      {"refused by the guard with a big body",
       "POST /download/remove HTTP/1.1\r\n" + host + "Content-Length: " + past_limit + "\r\n\r\nxx", false,
       403},
  };
  for (const auto& c : cases) {
    RawClient client(*port);
    ASSERT_TRUE(client.connected()) << c.name;
    client.send(c.bytes);
    if (c.close_write) client.close_write();
    const auto got = client.read_until_close(20s);
    EXPECT_EQ(status_of(got), c.status) << c.name << ": " << got.substr(0, 300);
    if (c.status == 413) {
      EXPECT_NE(body_of(got).find("Failed to buffer the request body"), std::string::npos) << got;
    }
  }
  // A slow client that ends its request in pieces is answered.
  RawClient slow(*port);
  const std::string request = "GET /hello HTTP/1.1\r\n" + host + kUa + "Connection: close\r\n\r\n";
  for (std::size_t i = 0; i < request.size(); i += 16) {
    slow.send(request.substr(i, 16));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(body_of(slow.read_until_close(20s)), "Hello, World!");

  EXPECT_EQ(::waitpid(agent.pid(), nullptr, WNOHANG), 0) << "the agent ended";
  RawClient after(*port);
  after.send("GET /hello HTTP/1.1\r\n" + host + kUa + "Connection: close\r\n\r\n");
  EXPECT_EQ(body_of(after.read_until_close(20s)), "Hello, World!");
}

// A body framed so that the server cannot know its end would run as the next request: here a
// POST whose body is a request of its own, never to be answered.
TEST(AgentBadInput, ABodyOfUnknownFramingIsRefusedAndAWaitingClientIsAskedForIt) {
  RunningAgent agent(AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken});
  ASSERT_TRUE(agent.spawned());
  const auto port = agent.wait_http_port();
  ASSERT_TRUE(port.has_value()) << agent.err();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(*port) + "\r\n";
  const std::string smuggled = "GET /hello HTTP/1.1\r\n" + host + kUa + "\r\n";
  const std::string post =
      "POST /download/remove HTTP/1.1\r\n" + host + kUa + "Content-Type: application/json\r\n";
  for (const std::string coding : {"gzip", "chunked, gzip", "identity"}) {
    RawClient client(*port);
    client.send(post + "Transfer-Encoding: " + coding + "\r\n\r\n" + smuggled);
    const auto got = client.read_until_close(20s);
    EXPECT_EQ(status_of(got), 400) << coding << ": " << got.substr(0, 300);
    EXPECT_EQ(got.find("Hello, World!"), std::string::npos) << coding << ": the body ran as a request";
  }

  // Expect: 100-continue: the interim answer first, then the body is read and answered.
  RawClient waiting(*port);
  const std::string body = R"({"ids":[]})";
  waiting.send(post + "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(waiting.read_until("\r\n\r\n", 20s), "HTTP/1.1 100 Continue\r\n\r\n");
  waiting.send(body);
  EXPECT_EQ(status_of(waiting.read_until_close(20s)), 200);
}

}  // namespace
