/*
 * Checks the listener registry and the JSON form of download events. A listener is a callable that
 * returns a coroutine, and dispatch finishes once the coroutines of its event have finished. The
 * tests pin down two sides of that: listeners of one event run together, while separate events
 * follow one another even when several tasks dispatch at once. Shared counters, one-shot channels
 * and a watch channel make the overlap visible or hold a dispatch open. The JSON tests then
 * compare whole event texts, so key order matters as well as content.
 */
#include "download/listeners.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "manager_shared.hpp"
#include "runtime/oneshot.hpp"
#include "support/fixtures.hpp"
#include "support/manager_fakes.hpp"

namespace download {
namespace {

using test::sync;

// A coroutine that is done as soon as it runs, for listeners whose work needs no waiting.
boost::asio::awaitable<void> nothing() { co_return; }

TEST(ListenerRegistry, IdsCountUpAndAreNeverReused) {
  ListenerRegistry registry;
  DownloadListener listener = [](DownloadEvent) { return nothing(); };
  const auto first = *sync(registry.subscribe(listener));
  const auto second = *sync(registry.subscribe(listener));
  EXPECT_EQ(second.value(), first.value() + 1);
  ASSERT_TRUE(sync(registry.unsubscribe(first)).has_value());
  // The freed first id is not handed out again: the third subscription gets second + 1, so a stale
  // id can never hit another listener.
  const auto third = *sync(registry.subscribe(listener));
  EXPECT_EQ(third.value(), second.value() + 1);

  // Removing the same id twice is an error that names the id, not a silent success.
  auto again = sync(registry.unsubscribe(first));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), ListenerError(ListenerError::NotFound{first}));
  EXPECT_EQ(ListenerError(ListenerError::NotFound{EventListenerId{3}}).debug(),
            "EventListenerNotFound(EventListenerId(3))");
}

TEST(ListenerRegistry, EachRegistrationGetsItsOwnCopyOfEveryEvent) {
  ListenerRegistry registry;
  test::Recorder recorder;
  auto listener = recorder.listener();
  const auto a = *sync(registry.subscribe(listener));
  // The same callable is registered a second time under its own id. Registrations are not merged,
  // so one event gives two lines, and removing the first id leaves one.
  sync(registry.subscribe(listener));
  sync(registry.dispatch(event::Added{ItemId{7}}));
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"Added 7", "Added 7"}));

  ASSERT_TRUE(sync(registry.unsubscribe(a)).has_value());
  recorder.clear();
  sync(registry.dispatch(event::Removed{ItemId{7}}));
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"Removed 7"}));
  sync(ListenerRegistry().dispatch(event::Removed{ItemId{1}}));  // no listener: returns at once
}

// The listeners of one event run together: the first finishes only once the second has run.
boost::asio::awaitable<void> wait_for(std::shared_ptr<runtime::OneshotReceiver<int>> rx) {
  (void)co_await rx->receive();
}

// The waiting listener is subscribed first and can finish only after the second one has sent. If
// dispatch ran listeners one after the other in that order, this test would hang rather than
// report a failed check.
TEST(ListenerRegistry, ListenersOfOneEventRunTogether) {
  ListenerRegistry registry;
  auto [tx, rx] = runtime::oneshot<int>();
  // Both channel ends sit behind shared pointers so that the lambdas holding them stay copyable.
  auto receiver = std::make_shared<runtime::OneshotReceiver<int>>(std::move(rx));
  auto sender = std::make_shared<runtime::OneshotSender<int>>(std::move(tx));
  DownloadListener waiting = [receiver](DownloadEvent) { return wait_for(receiver); };
  DownloadListener releasing = [sender](DownloadEvent) {
    sender->send(1);
    return nothing();
  };
  sync(registry.subscribe(waiting));
  sync(registry.subscribe(releasing));
  sync(registry.dispatch(event::Started{ItemId{1}}));
  SUCCEED();
}

// inside counts the listener calls running now, most the highest value inside has reached, and
// calls those that have finished.
struct Overlap {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> calls{0};
};

boost::asio::awaitable<void> slow(std::shared_ptr<Overlap> o) {
  const int now = ++o->inside;
  int seen = o->most;
  // Raises most to now without a lock. A failed exchange reloads seen, so the loop ends either
  // when now is stored or when another call has already stored a value at least as high.
  while (now > seen && !o->most.compare_exchange_weak(seen, now)) {}
  // Twenty trips through the blocking pool suspend the coroutine again and again, giving a second
  // event ample chance to slip in if the registry allowed it.
  for (int i = 0; i < 20; ++i) co_await runtime::spawn_blocking([] {});
  --o->inside;
  ++o->calls;
}

// Sends ten events, each awaited before the next, so one producer never overlaps itself. The
// registry is a plain pointer and must outlive the task; the test joins every producer before it
// returns.
boost::asio::awaitable<void> dispatch_many(ListenerRegistry* registry, int from) {
  for (int i = 0; i < 10; ++i) {
    DownloadEvent e = event::Downloading{ItemId{from + i}, 1, 2};
    co_await registry->dispatch(std::move(e));
  }
}

TEST(ListenerRegistry, EventsOfSeveralProducersReachListenersOneAtATime) {
  ListenerRegistry registry;
  auto overlap = std::make_shared<Overlap>();
  DownloadListener listener = [overlap](DownloadEvent) { return slow(overlap); };
  sync(registry.subscribe(listener));
  std::vector<runtime::JoinHandle<void>> producers;
  // Four producers with ten events each make the 40 calls expected below, with ids from 0, 100,
  // 200 and 300.
  for (int p = 0; p < 4; ++p) producers.push_back(runtime::spawn(dispatch_many(&registry, p * 100)));
  for (auto& producer : producers) ASSERT_TRUE(sync(producer.join()).has_value());
  EXPECT_EQ(overlap->calls, 40);
  // A peak of 1 means that no two events were inside the listener at the same time.
  EXPECT_EQ(overlap->most, 1);
}

TEST(ListenerRegistry, ASubscriptionDuringADispatchMissesThatEvent) {
  ListenerRegistry registry;
  test::Recorder late;
  auto gate = runtime::watch(false);
  auto rx = gate.first.subscribe();
  // The receiver is a parameter, so it lives in the coroutine frame and not in the lambda. The
  // value is looked at before waiting, so a send that came earlier is not missed, and the loop
  // also ends once the sender is gone.
  auto hold = [](runtime::WatchReceiver<bool> r) -> boost::asio::awaitable<void> {
    for (;;) {
      if (r.borrow()) co_return;
      const bool alive = co_await r.changed();
      if (!alive) co_return;
    }
  };
  auto entered = std::make_shared<std::atomic<bool>>(false);
  DownloadListener holding = [rx, hold, entered](DownloadEvent) {
    *entered = true;
    // For the second event the gate is already open, so this returns without waiting.
    return hold(rx);
  };
  sync(registry.subscribe(holding));
  auto dispatch = runtime::spawn(registry.dispatch(event::Added{ItemId{1}}));
  while (!*entered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Subscribes from another thread while the first dispatch is held. The pause below gives it time
  // to get there; arriving later would miss the first event just the same.
  std::thread subscriber([&] { sync(registry.subscribe(late.listener())); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  gate.first.send(true);
  ASSERT_TRUE(sync(dispatch.join()).has_value());
  // The late listener must be registered before the second dispatch, which it has to hear.
  subscriber.join();
  EXPECT_TRUE(late.lines().empty());
  sync(registry.dispatch(event::Added{ItemId{2}}));
  EXPECT_EQ(late.lines(), std::vector<std::string>{"Added 2"});
}

// serialize_download_event writes keys into an object that is already open, so the caller supplies
// the braces and the "type" key.
std::string json_of(const DownloadEvent& e) {
  json::Writer w;
  w.begin_object();
  w.key("type");
  w.string("download");
  serialize_download_event(e, w);
  w.end_object();
  return std::move(w).str();
}

TEST(DownloadEventJson, EachVariantWritesExactlyItsKeys) {
  EXPECT_EQ(json_of(event::Added{ItemId{7}}), R"({"type":"download","name":"Added","id":7})");
  EXPECT_EQ(json_of(event::Completed{ItemId{-3}}), R"({"type":"download","name":"Completed","id":-3})");
  // The size is 2^64 - 1, which a double cannot hold exactly; it must come out digit for digit.
  EXPECT_EQ(
      json_of(event::Downloading{ItemId{1}, 10, 18446744073709551615ull}),
      R"({"type":"download","name":"Downloading","id":1,"downloaded":10,"filesize":18446744073709551615})");
  auto error = make_download_error("connection reset \"x\"");
  DownloadEvent failed = event::Failed{ItemId{2}, error};
  DownloadEvent copy = failed;
  EXPECT_EQ(std::get<event::Failed>(copy).error.get(), error.get());  // copies share the error
  EXPECT_EQ(json_of(failed),
            R"({"type":"download","name":"Failed","id":2,"error":"connection reset \"x\""})");
  const std::vector<std::string> names{"Added",  "Removed",   "Pending",  "Started", "Resumed",
                                       "Paused", "Completed", "Canceled", "Failed",  "Downloading"};
  // The index ties each name to its variant, so the cases must stay in the order of names; the
  // default covers index 9, Downloading.
  for (std::size_t i = 0; i < names.size(); ++i) {
    DownloadEvent e;
    switch (i) {
      case 0: e = event::Added{}; break;
      case 1: e = event::Removed{}; break;
      case 2: e = event::Pending{}; break;
      case 3: e = event::Started{}; break;
      case 4: e = event::Resumed{}; break;
      case 5: e = event::Paused{}; break;
      case 6: e = event::Completed{}; break;
      case 7:
        e = event::Canceled{ItemId{}, Item{.id = ItemId{}, .url = test::parse_url("https://a.example/")}};
        break;
      case 8: e = event::Failed{}; break;
      default: e = event::Downloading{}; break;
    }
    EXPECT_EQ(event_name(e), names[i]);
  }
}

// Each event's frame on the pages' event channel, whole: the kind, the name, then the event's
// own keys; a canceled item in its page form, a failure without an error as an empty text.
TEST(DownloadEventJson, EveryFrameNamesTheKindThenTheEvent) {
  Item canceled{.id = ItemId{8}, .url = test::parse_url("https://a.example/v.mp4")};
  canceled.status = ItemStatus::Paused;
  canceled.progress = Progress{1, 2};
  const std::pair<DownloadEvent, std::string> cases[] = {
      {event::Added{ItemId{1}}, R"({"type":"download","name":"Added","id":1})"},
      {event::Removed{ItemId{2}}, R"({"type":"download","name":"Removed","id":2})"},
      {event::Pending{ItemId{3}}, R"({"type":"download","name":"Pending","id":3})"},
      {event::Started{ItemId{4}}, R"({"type":"download","name":"Started","id":4})"},
      {event::Resumed{ItemId{5}}, R"({"type":"download","name":"Resumed","id":5})"},
      {event::Paused{ItemId{6}}, R"({"type":"download","name":"Paused","id":6})"},
      {event::Completed{ItemId{7}}, R"({"type":"download","name":"Completed","id":7})"},
      {event::Canceled{ItemId{8}, canceled},
       R"({"type":"download","name":"Canceled","id":8,"item":)" + serialize_item(canceled) + "}"},
      {event::Failed{ItemId{9}, nullptr}, R"({"type":"download","name":"Failed","id":9,"error":""})"},
      {event::Downloading{ItemId{10}, 1, 2},
       R"({"type":"download","name":"Downloading","id":10,"downloaded":1,"filesize":2})"},
  };
  // Goes through json::to_string, which writes the whole frame, where json_of adds the outer
  // object by hand.
  for (const auto& [event, frame] : cases) EXPECT_EQ(json::to_string(event), frame);
  // The Canceled case builds its expected text with serialize_item, so a change there would go
  // unnoticed; this spells the item out.
  EXPECT_EQ(serialize_item(canceled),
            R"({"id":8,"url":"https://a.example/v.mp4","localUrl":null,"path":null,"metadata":{},)"
            R"("createdAt":0,"status":"Paused","progress":[1,2]})");
}

}  // namespace
}  // namespace download
