// A request whose host name the name server does not answer: its time limit and its cancellation
// end it while the lookup is still waiting, and the executor that runs it stays free meanwhile.
// The name server is the system's own address (from /etc/resolv.conf), taken in a network of the
// test's own by a server that holds every query until the test lets it answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "http_client/client.hpp"
#include "test_support/own_network.hpp"

namespace http_client {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// The first IPv4 name server of /etc/resolv.conf, if there is one.
std::optional<std::string> system_name_server() {
  std::ifstream conf("/etc/resolv.conf");
  for (std::string line; std::getline(conf, line);) {
    std::istringstream words(line);
    std::string key, address;
    in_addr parsed{};
    if (words >> key >> address && key == "nameserver" && ::inet_pton(AF_INET, address.c_str(), &parsed) == 1)
      return address;
  }
  return std::nullopt;
}

// A name server on `address`:53 that keeps every query unanswered until release(), then answers
// each, the held ones first, that the name does not exist.
class HoldingNameServer {
 public:
  explicit HoldingNameServer(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    timeval tick{0, 50'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return;
    bound_ = true;
    thread_ = std::thread([this] { serve(); });
  }
  ~HoldingNameServer() {
    if (bound_) release();
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  bool bound() const { return bound_; }
  std::size_t queries() const { return queries_; }
  bool wait_for_query(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (queries_ == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    return queries_ > 0;
  }
  // Lets every query be answered, and waits until the held ones have been.
  void release() {
    released_ = true;
    for (int i = 0; i < 200 && answered_ < queries_; ++i) std::this_thread::sleep_for(10ms);
  }

 private:
  struct Query {
    std::string bytes;
    sockaddr_in from;
  };
  void serve() {
    std::vector<Query> held;
    while (!stop_) {
      Query query{std::string(512, '\0'), {}};
      socklen_t length = sizeof query.from;
      const auto n = ::recvfrom(fd_, query.bytes.data(), query.bytes.size(), 0,
                                reinterpret_cast<sockaddr*>(&query.from), &length);
      if (n >= 12) {
        query.bytes.resize(static_cast<std::size_t>(n));
        ++queries_;
        held.push_back(std::move(query));
      }
      if (!released_) continue;
      for (auto& q : held) answer_no_such_name(q);
      answered_ += held.size();
      held.clear();
    }
  }
  // The query sent back as a response with the code "no such name".
  void answer_no_such_name(Query& q) {
    q.bytes[2] = static_cast<char>(0x81);
    q.bytes[3] = static_cast<char>(0x83);
    ::sendto(fd_, q.bytes.data(), q.bytes.size(), 0, reinterpret_cast<sockaddr*>(&q.from), sizeof q.from);
  }

  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> released_{false};
  std::atomic<std::size_t> queries_{0};
  std::atomic<std::size_t> answered_{0};
  std::thread thread_;
};

// How a request is ended while its lookup waits.
enum class Ending { TimeLimit, Cancellation };

TEST(NameLookupTest, ARequestEndsWhileItsNameLookupWaitsAndLeavesItsExecutorFree) {
  const auto name_server = system_name_server();
  if (!name_server) GTEST_SKIP() << "no IPv4 name server in /etc/resolv.conf";
  // The resolver's own give-up comes long after anything this test waits for. Set before the
  // test's threads start.
  ::setenv("RES_OPTIONS", "timeout:30 attempts:1", 1);

  for (const Ending ending : {Ending::TimeLimit, Ending::Cancellation}) {
    SCOPED_TRACE(ending == Ending::TimeLimit ? "time limit" : "cancellation");
    std::string skipped;
    const auto why = test_support::in_own_network([&] {
      // In this network alone: the name server's address is the test's to take.
      if (!name_server->starts_with("127.") &&
          std::system(("ip addr add " + *name_server + "/32 dev lo").c_str()) != 0) {
        skipped = "cannot take the name server's address here (needs ip)";
        return;
      }
      HoldingNameServer server(*name_server);
      if (!server.bound()) {
        skipped = "cannot listen as the name server";
        return;
      }
      // The client runs on this thread alone: while curl holds it, nothing else of it runs.
      asio::io_context io(1);
      ClientOptions options;
      options.proxy = Proxy::off();
      if (ending == Ending::TimeLimit) options.timeout = 300ms;
      auto client = Client::create(options, io.get_executor());
      ASSERT_TRUE(client.has_value());

      std::promise<std::expected<Response, Error>> ended;
      auto result = ended.get_future();
      asio::cancellation_signal cancel;
      asio::co_spawn(io, client->send(Request::get("https://media.lookup-held.test/a.mp4")),
                     asio::bind_cancellation_slot(cancel.slot(),
                                                  [&](std::exception_ptr, std::expected<Response, Error> r) {
                                                    ended.set_value(std::move(r));
                                                  }));
      std::thread runner([&] { io.run(); });
      const bool asked = server.wait_for_query(10s);
      if (asked && ending == Ending::Cancellation)
        asio::post(io, [&] { cancel.emit(asio::cancellation_type::terminal); });
      // The name server answers nothing before release(): a result now came while the lookup
      // waited. Only a failure waits this long; it then lets the lookup end, and the request.
      const bool in_time = asked && result.wait_for(20s) == std::future_status::ready;
      server.release();
      const auto answer = result.get();
      runner.join();

      EXPECT_TRUE(asked) << "the request asked no name server";
      EXPECT_TRUE(in_time) << "the request ended only once its name lookup had";
      ASSERT_FALSE(answer.has_value());
      EXPECT_TRUE(answer.error().is_cancelled() == (ending == Ending::Cancellation))
          << answer.error().debug();
      if (ending == Ending::TimeLimit) {
        EXPECT_EQ(answer.error().kind(), Error::Kind::Timeout) << answer.error().debug();
      }
    });
    if (!why.empty()) GTEST_SKIP() << why;
    if (!skipped.empty()) GTEST_SKIP() << skipped;
  }
}

}  // namespace
}  // namespace http_client
