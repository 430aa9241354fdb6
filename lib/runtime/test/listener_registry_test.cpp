/*
 * Runs a registry of string listeners inside `block_on` and checks who hears what, in which order,
 * and what a failing listener or a call from inside a dispatch leads to. Listeners write to a
 * vector shared with the test, so the order across all of them can be compared as one list.
 * Subscribing gives the id that unsubscribing later needs, and errors come back as values.
 */
#include "runtime/listener_registry.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

using boost::asio::awaitable;
using runtime::EventListenerId;
using runtime::ListenerError;

namespace {

using Registry = runtime::ListenerRegistry<std::string>;
using Heard = std::vector<std::string>;

// Records "<name>:<event>" for each event it hears.
Registry::Listener recorder(std::string name, std::shared_ptr<Heard> heard) {
  // The captures live in this closure and not in the coroutine's frame, so the stored listener has
  // to stay alive until the coroutine it returned has finished.
  return [name = std::move(name), heard](std::string event) -> awaitable<void> {
    heard->push_back(name + ":" + event);
    co_return;
  };
}

// Turns a refused subscription into an exception, so callers can use the id directly. Tests that
// expect a refusal call the registry itself.
awaitable<EventListenerId> subscribe(Registry& registry, Registry::Listener listener) {
  auto id = co_await registry.subscribe(std::move(listener));
  if (!id) throw std::runtime_error(id.error().to_string());
  co_return *id;
}

TEST(ListenerRegistry, EveryListenerHearsEachEventInDispatchOrderUntilUnsubscribed) {
  Registry registry;
  auto heard = std::make_shared<Heard>();
  auto result = runtime::block_on([](Registry& registry, std::shared_ptr<Heard> heard) -> awaitable<Heard> {
    auto a = recorder("a", heard);
    auto b = recorder("b", heard);
    const auto first = co_await subscribe(registry, std::move(a));
    const auto second = co_await subscribe(registry, std::move(b));
    EXPECT_LT(first, second);
    co_await registry.dispatch("1");
    {
      // Both events go out under one guard, passed to each call. The guard ends with the block,
      // before the calls below that take none.
      auto guard = co_await registry.lock();
      co_await registry.dispatch_locked("2", guard);
      co_await registry.dispatch_locked("3", guard);
    }
    EXPECT_TRUE(co_await registry.unsubscribe(first));
    // The id is used up by the first call, so the second gets an error that carries it.
    EXPECT_EQ(co_await registry.unsubscribe(first),
              std::unexpected(ListenerError(ListenerError::NotFound{first})));
    co_await registry.dispatch("4");
    co_return *heard;
  }(registry, heard));
  // Each event reaches `a` before `b`, in the order they subscribed, and 4 reaches only `b`.
  EXPECT_EQ(result, (Heard{"a:1", "b:1", "a:2", "b:2", "a:3", "b:3", "b:4"}));
}

TEST(ListenerRegistry, AFailingListenerDoesNotKeepTheEventFromTheOthers) {
  Registry registry;
  auto heard = std::make_shared<Heard>();
  runtime::block_on([](Registry& registry, std::shared_ptr<Heard> heard) -> awaitable<void> {
    // The `co_return` after the throw makes this a coroutine, so calling it succeeds and the
    // exception comes out only when the result is awaited.
    Registry::Listener failing_task = [](std::string) -> awaitable<void> {
      throw std::runtime_error("inside the task");
      co_return;
    };
    // Without any `co_` keyword this is a plain function: it throws during the call itself, before
    // there is anything to await. Adding a `co_return` would make it the same case as the one
    // above.
    Registry::Listener failing_call = [](std::string) -> awaitable<void> {
      throw std::runtime_error("making the task");
    };
    auto kept = recorder("kept", heard);
    co_await subscribe(registry, std::move(failing_task));
    co_await subscribe(registry, std::move(failing_call));
    // Subscribed last, so both failures come before its turn.
    co_await subscribe(registry, std::move(kept));
    co_await registry.dispatch("x");
  }(registry, heard));
  EXPECT_EQ(*heard, (Heard{"kept:x"}));
}

// A listener that calls back into its registry would wait for the dispatch it runs in; the
// call fails at once instead, and only inside the dispatch.
TEST(ListenerRegistry, CallsFromInsideADispatchFailAtOnce) {
  struct Seen {
    std::vector<std::string> errors;
    bool inside = false;
  };
  Registry registry;
  auto seen = std::make_shared<Seen>();
  auto outcome = runtime::block_on([](Registry& registry, std::shared_ptr<Seen> seen) -> awaitable<bool> {
    // Captures the registry by reference, which holds because the registry belongs to the test and
    // outlives `block_on`.
    Registry::Listener listener = [&registry, seen](std::string) -> awaitable<void> {
      seen->inside = co_await registry.called_from_listener();
      Registry::Listener other = [](std::string) -> awaitable<void> { co_return; };
      auto added = co_await registry.subscribe(std::move(other));
      if (!added) seen->errors.push_back(added.error().to_string());
      // The error expected here is CalledFromListener and not NotFound, so the result doesn't
      // depend on which listener has id 1.
      auto removed = co_await registry.unsubscribe(EventListenerId(1));
      if (!removed) seen->errors.push_back(removed.error().debug());
    };
    const auto id = co_await subscribe(registry, std::move(listener));
    // Should a call in the listener wait for its own dispatch, this limit ends the test instead of
    // letting it hang.
    auto dispatched = co_await runtime::timeout(std::chrono::seconds(20), registry.dispatch("x"));
    EXPECT_FALSE(co_await registry.called_from_listener());
    // Unsubscribing must work again after the dispatch. It is tried only if the dispatch finished
    // within the limit.
    co_return dispatched.has_value() && co_await registry.unsubscribe(id);
  }(registry, seen));
  EXPECT_TRUE(outcome);
  EXPECT_TRUE(seen->inside);
  // One entry for each refused call, the first taken from `to_string()` and the second from
  // `debug()`, so both forms of the error are checked.
  EXPECT_EQ(seen->errors, (std::vector<std::string>{"listener registry called from one of its listeners",
                                                    "CalledFromListener"}));
}

TEST(ListenerRegistry, ErrorsAndIdsHaveTheirTexts) {
  const ListenerError missing = ListenerError::NotFound{EventListenerId(3)};
  EXPECT_EQ(fmt::format("{}", missing), "event listener not found (id: 3)");
  // The debug form spells out the id's type, while formatting the id alone gives just the number.
  EXPECT_EQ(missing.debug(), "EventListenerNotFound(EventListenerId(3))");
  EXPECT_EQ(fmt::format("{}", EventListenerId(3)), "3");
}

}  // namespace
