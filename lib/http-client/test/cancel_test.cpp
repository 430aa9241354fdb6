/*
 * Checks that giving up on a transfer closes its connection, and that many transfers can run at
 * once on one client. The cancelling tests give up in three ways: aborting the spawned task,
 * destroying the stream, and losing to a timeout. They use answers that stall or come late, so the
 * transfer is still open when it is abandoned, and then ask the server whether it saw the abort.
 * The last test spawns forty downloads and joins them one after another.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "http_client/client.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "support/run.hpp"
#include "test_http/server.hpp"

namespace http_client {
namespace {

using namespace std::chrono_literals;
using testing::make_client;
using testing::pattern;

TEST(CancelTest, AbortingTheTaskMidStreamClosesTheConnection) {
  test_http::Server server;
  server.route("/stall", test_http::Reply::bytes(pattern(100'000)).stall(1'000));
  auto client = make_client();
  // Set by the spawned coroutine and polled by the test's own thread, so it has to be atomic.
  std::atomic<bool> got_head{false};

  // Named, so its captures outlive the spawned coroutine.
  auto body = [&]() -> boost::asio::awaitable<void> {
    auto stream = co_await client.stream(Request::get(server.url("/stall")));
    if (!stream) co_return;
    got_head = true;
    for (;;) {
      auto chunk = co_await stream->next_chunk();
      // Ends on an error as well as on the end of the body, which is a chunk result holding no
      // chunk.
      if (!chunk || !*chunk) co_return;
    }
  };
  auto task = runtime::spawn(body());
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  while (!got_head) std::this_thread::sleep_for(1ms);
  // The head has arrived and the body stalls after 1000 of its 100000 bytes, so the abort hits a
  // stream in mid-body and not a request that has yet to start.
  task.abort();
  // The coroutine refers to the client and other locals of this test, so it must be over before
  // they go out of scope.
  runtime::block_on(task.join());
  EXPECT_TRUE(server.wait_for_aborted(1, 5s));
}

TEST(CancelTest, DroppingAStreamClosesTheConnection) {
  test_http::Server server;
  server.route("/stall", test_http::Reply::bytes(pattern(100'000)).stall(1'000));
  auto client = make_client();
  auto status = runtime::block_on([&]() -> boost::asio::awaitable<int> {
    auto stream = co_await client.stream(Request::get(server.url("/stall")));
    // Returning destroys the stream with its body unread, and that alone has to end the transfer.
    co_return stream ? stream->status() : 0;
  }());
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(server.wait_for_aborted(1, 5s));
}

TEST(CancelTest, LosingARaceCancelsTheRequest) {
  test_http::Server server;
  server.route("/late", test_http::Reply::text(200, "late").delay_head(30s));
  server.route("/stall", test_http::Reply::bytes(pattern(100'000)).stall(1'000));
  auto client = make_client();

  // Either the race reports the elapsed time, or the request its cancellation.
  auto whole = runtime::block_on(runtime::timeout(200ms, client.send(Request::get(server.url("/stall")))));
  // The outer expected belongs to the timeout and the inner one to the request, so the inner error
  // is looked at only if the timeout did not report first.
  EXPECT_TRUE(!whole.has_value() || (!whole->has_value() && whole->error().is_cancelled()));
  // On a loaded machine the race can end before the request reaches the server; a request
  // that did arrive must be abandoned.
  EXPECT_TRUE(server.wait_for_aborted(server.request_count(), 30s));

  // The head is held back for 30 seconds, so here the cancellation strikes while stream itself
  // still waits, before there is a stream to drop.
  auto head = runtime::block_on(runtime::timeout(200ms, client.stream(Request::get(server.url("/late")))));
  EXPECT_TRUE(!head.has_value() || (!head->has_value() && head->error().is_cancelled()));

  // The client keeps working after its transfers were cancelled.
  server.route("/ok", test_http::Reply::text(200, "ok"));
  auto after = runtime::block_on(client.send(Request::get(server.url("/ok"))));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->body, "ok");
}

TEST(ConcurrencyTest, ManyTransfersShareOneClient) {
  test_http::Server server;
  constexpr int kCount = 40;
  // Bodies run from 20000 to 59000 bytes, sent 4000 at a time with pauses, which makes the
  // transfers overlap. No two have the same length, so answers handed to the wrong request would
  // show.
  for (int i = 0; i < kCount; ++i)
    server.route("/item/" + std::to_string(i),
                 test_http::Reply::bytes(pattern(20'000 + i * 1'000)).chunks(4'000, 2ms));
  auto client = make_client();

  std::vector<runtime::JoinHandle<std::expected<Response, Error>>> tasks;
  for (int i = 0; i < kCount; ++i)
    tasks.push_back(runtime::spawn(client.send(Request::get(server.url("/item/" + std::to_string(i))))));
  for (int i = 0; i < kCount; ++i) {
    auto joined = runtime::block_on(tasks[i].join());
    ASSERT_TRUE(joined.has_value());
    ASSERT_TRUE(joined->has_value()) << joined->error().debug();
    // Comparing inside EXPECT_TRUE makes a failure print the index rather than two bodies of many
    // kilobytes.
    EXPECT_TRUE((*joined)->body == pattern(20'000 + i * 1'000)) << i;
  }
}

}  // namespace
}  // namespace http_client
