// libcurl's load, once for the process: what a request does while it runs and when it fails.
// The load is held by a hook, so each test needs a process in which no request has loaded
// libcurl yet; when an earlier test of this run did, the test runs again in a fresh run.
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "curl_library.hpp"
#include "http_client/client.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "support/run.hpp"
#include "test_http/server.hpp"
#include "test_support/spawn.hpp"

namespace http_client {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::make_client;

// Far beyond any wait these tests expect: reached only when what they wait for never comes.
constexpr auto kNever = 60s;

// A load that stops at its start until the test lets it go, and tells where it ran.
struct HeldLoad {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs{0};
  std::atomic<bool> on_event_loop{false};
  std::atomic<std::thread::id> thread{};
  std::optional<std::string> failure;  // what the load then fails with

  std::function<std::optional<std::string>()> hook() {
    return [this] {
      on_event_loop = runtime::on_runtime_thread();
      thread = std::this_thread::get_id();
      if (runs++ == 0) started.set_value();
      released.wait_for(kNever);
      return failure;
    };
  }
};

// Puts `hook` before the process's load of libcurl; false when the load has already begun here,
// after running the current test in a fresh run of this program (whose result it checks).
bool hooked_in_this_process(std::function<std::optional<std::string>()> hook) {
  if (detail::hook_curl_load(std::move(hook))) return true;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const pid_t child = test_support::spawn(
      "/proc/self/exe", {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
  int status = -1;
  EXPECT_GT(child, 0);
  if (child > 0) ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh run failed, status " << status;
  return false;
}

// The first request of the process waits for libcurl without holding its event loop: another task
// of the same loop runs meanwhile, a request given up meanwhile ends as cancelled, and every
// request that waited goes on once the load is done, which ran once.
TEST(TransportLoad, TheFirstRequestWaitsForTheLoadOffItsEventLoop) {
  HeldLoad load;
  if (!hooked_in_this_process(load.hook())) return;
  test_http::Server server;
  server.route("/a", test_http::Reply::text(200, "first"));
  server.route("/b", test_http::Reply::text(200, "second"));
  const auto loop = runtime::executor();
  ClientOptions options;
  options.proxy = Proxy::off();
  auto client = Client::create(options, loop);
  ASSERT_TRUE(client);

  auto send = [&](std::string path) -> asio::awaitable<std::string> {
    auto response = co_await client->send(Request::get(server.url(path)));
    co_return response ? response->body : response.error().debug();
  };
  auto read = [&](std::string path) -> asio::awaitable<std::string> {
    auto stream = co_await client->stream(Request::get(server.url(path)));
    if (!stream) co_return stream.error().debug();
    auto body = co_await testing::read_all(*stream);
    co_return body ? *body : body.error().debug();
  };
  auto whole = asio::co_spawn(loop, send("/a"), asio::use_future);
  auto streamed = asio::co_spawn(loop, read("/b"), asio::use_future);
  ASSERT_EQ(load.started.get_future().wait_for(kNever), std::future_status::ready);
  if (load.on_event_loop) {
    load.release.set_value();
    FAIL() << "libcurl was loaded on an event loop";
  }

  auto tick = []() -> asio::awaitable<bool> { co_return true; };
  auto ticked = asio::co_spawn(loop, tick(), asio::use_future);
  EXPECT_EQ(ticked.wait_for(kNever), std::future_status::ready) << "the loop of the requests was held";
  auto given_up = runtime::block_on(runtime::timeout(1ms, client->send(Request::get(server.url("/a")))));
  EXPECT_TRUE(!given_up || (!*given_up && given_up->error().is_cancelled()));
  EXPECT_EQ(whole.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(server.request_count(), 0u);

  load.release.set_value();
  EXPECT_EQ(whole.get(), "first");
  EXPECT_EQ(streamed.get(), "second");
  auto later = runtime::block_on(make_client().send(Request::get(server.url("/b"))));
  ASSERT_TRUE(later) << later.error().debug();
  EXPECT_EQ(later->body, "second");
  EXPECT_EQ(load.runs, 1);
}

// Started ahead, the load runs on the blocking pool and the caller goes on at once; the
// request that comes meanwhile takes the same load.
TEST(TransportLoad, StartingAheadLoadsBesideTheCaller) {
  HeldLoad load;
  if (!hooked_in_this_process(load.hook())) return;
  test_http::Server server;
  server.route("/a", test_http::Reply::text(200, "ahead"));

  start_loading_transport();  // returns while the load is held
  ASSERT_EQ(load.started.get_future().wait_for(kNever), std::future_status::ready);
  EXPECT_NE(load.thread, std::this_thread::get_id());
  EXPECT_FALSE(load.on_event_loop);
  auto client = make_client();
  auto task = runtime::spawn(client.send(Request::get(server.url("/a"))));
  start_loading_transport();
  load.release.set_value();
  auto response = runtime::block_on(task.join());
  ASSERT_TRUE(response);
  ASSERT_TRUE(*response) << (*response).error().debug();
  EXPECT_EQ((*response)->body, "ahead");
  EXPECT_EQ(load.runs, 1);
}

// A library that cannot be loaded fails each request of every client with its reason, and is
// not tried again.
TEST(TransportLoad, AFailedLoadIsAnErrorOfEachRequest) {
  HeldLoad load;
  load.failure = "cannot load libcurl.so.4: no such file";
  load.release.set_value();
  if (!hooked_in_this_process(load.hook())) return;
  test_http::Server server;
  server.route("/a", test_http::Reply::text(200, "never"));

  for (int client_number = 0; client_number < 2; ++client_number) {
    auto client = make_client();
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "client " << client_number << (streamed ? ", stream" : ", send"));
      const auto url = server.url("/a");
      std::optional<Error> error;
      if (streamed) {
        auto stream = runtime::block_on(client.stream(Request::get(url)));
        if (!stream) error = stream.error();
      } else {
        auto response = runtime::block_on(client.send(Request::get(url)));
        if (!response) error = response.error();
      }
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), Error::Kind::Other);
      EXPECT_EQ(error->url(), url);
      EXPECT_EQ(error->detail(), "cannot load libcurl.so.4: no such file");
    }
  }
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(load.runs, 1);
}

}  // namespace
}  // namespace http_client
