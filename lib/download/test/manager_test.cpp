/*
 * Drives a DownloadManager from outside as its users do: add, pause, resume, remove, list and get,
 * with listeners recording the events. Most tests run on FakeWorkers, which count spawns, wake-ups
 * and endings and can be told not to claim items; the last one uses the real workers. Requests are
 * carried out one at a time, and a request's events reach the listeners before its reply, so
 * recorded lines can be checked right after a call. What the workers do happens on its own time
 * and is polled with eventually.
 */
#include "download/manager.hpp"

#include <fstream>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "log/log.hpp"
#include "support/fixtures.hpp"
#include "support/manager_fakes.hpp"
#include "support/worker_harness.hpp"

namespace download {
namespace {

using test::eventually;
using test::FakeWorkers;
using test::RawRow;
using test::Recorder;
using test::sync;
using Lines = std::vector<std::string>;

// Holds every dispatch until opened.
struct Gate {
  // Only the sender is kept; receivers are taken from it with subscribe. It starts closed, at
  // false.
  runtime::WatchSender<bool> open_sender = runtime::watch(false).first;
  void open() { open_sender.send(true); }
};

// Looks at the value before waiting, so a gate opened earlier lets it through at once. It also
// returns when the sender is gone, so a destroyed gate cannot hold a dispatch forever.
boost::asio::awaitable<void> wait_open(runtime::WatchReceiver<bool> rx) {
  for (;;) {
    if (rx.borrow()) co_return;
    const bool alive = co_await rx.changed();
    if (!alive) co_return;
  }
}

class ManagerTest : public ::testing::Test {
 protected:
  // Called by each test rather than by the constructor, so that seed and the claiming switch can
  // come first. The recorder joins only after creation, so it may miss events sent while the
  // manager starts up.
  void start() {
    auto manager = sync(create_manager(dir_ / "content", workers_->factory(workers_)));
    ASSERT_TRUE(manager.has_value()) << manager.error().debug();
    manager_ = std::move(*manager);
    sync(manager_->subscribe(recorder_.listener()));
  }

  // Must run before start. Opening and closing a queue first creates the file with its table; the
  // rows then go in through plain SQLite, in states that commands alone could not set up so
  // directly.
  void seed(std::initializer_list<RawRow> rows) {
    { auto queue = test::open_queue(dir_ / "queue.db"); }
    SQLite::Database db((dir_ / "queue.db").string(), SQLite::OPEN_READWRITE);
    for (const auto& row : rows) test::insert_raw(db, row);
  }

  // The token is a fixed text that later checks look for in events and replies.
  ItemId add(std::string_view url = "https://media.example/v/a.mp4") {
    auto id = sync(
        manager_->add(test::parse_url(url), Metadata{.auth_key = "secret-token", .item_cfg = std::nullopt}));
    EXPECT_TRUE(id.has_value());
    return *id;
  }

  // Returns only once a fake worker holds the new item, so a test can count on it being in
  // progress. This needs claiming left on and a worker free to take it.
  ItemId add_and_hold() {
    const ItemId id = add();
    EXPECT_TRUE(eventually([&] {
      auto held = workers_->held_ids();
      return std::find(held.begin(), held.end(), id) != held.end();
    }));
    return id;
  }

  // Members are destroyed in reverse order: the manager goes first, while the recorder, the
  // workers and the directory it uses still exist.
  test::TempDir dir_;
  std::shared_ptr<FakeWorkers> workers_ = std::make_shared<FakeWorkers>();
  Recorder recorder_;
  std::unique_ptr<DownloadManager> manager_;
};

TEST_F(ManagerTest, QueueLiesBesideTheGivenDirectoryAndThreeWorkersStart) {
  start();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "queue.db"));
  EXPECT_EQ(manager_->dir(), dir_ / "content");
  // The workers start in their own time, so the count is polled.
  EXPECT_TRUE(eventually([&] { return workers_->spawned == 3; }));
}

// The queue file belongs in the parent of the given directory, and the root has none to offer. The
// refusal comes before any worker is spawned.
TEST(ManagerCreate, FailsForADirectoryWithoutParentStartingNothing) {
  auto workers = std::make_shared<FakeWorkers>();
  auto manager = sync(create_manager("/", workers->factory(workers)));
  ASSERT_FALSE(manager.has_value());
  EXPECT_TRUE(manager.error().is<OpenError::NoParentDirectory>());
  EXPECT_EQ(workers->spawned, 0);
}

TEST_F(ManagerTest, AddDispatchesAddedAndPendingBeforeItsReplyThenWakesAWorker) {
  start();
  const ItemId id = add();
  // Read with no waiting: both events were delivered before add returned. Only the claim below is
  // polled.
  EXPECT_EQ(recorder_.lines(), (Lines{"Added " + id.to_string(), "Pending " + id.to_string()}));
  EXPECT_TRUE(eventually([&] { return workers_->held_ids() == std::vector<ItemId>{id}; }));
}

TEST_F(ManagerTest, NoSignalAtStartForAnEmptyQueue) {
  start();
  // A full round trip shows that the manager is serving requests; the pause then leaves time for
  // an unwanted wake-up to show itself.
  ASSERT_TRUE(sync(manager_->list())->empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(workers_->wakes, 0);
}

// Item 1 is finished and is only there as a row; item 2 is the one a worker should pick up.
TEST_F(ManagerTest, OneSignalAtStartWhenTheQueueHoldsAnyRow) {
  seed({RawRow{.id = 1, .status = "Completed"}, RawRow{.id = 2, .status = "InProgress"}});
  start();
  // The interrupted item was reset at opening and is taken up without a command.
  EXPECT_TRUE(eventually([&] { return workers_->held_ids() == std::vector<ItemId>{ItemId{2}}; }));
  // One signal reaches all three workers, so a single signal counts as 3 wakes. A get afterwards
  // adds none.
  EXPECT_TRUE(eventually([&] { return workers_->wakes == 3; }));
  ASSERT_TRUE(sync(manager_->get(ItemId{1})).has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(workers_->wakes, 3);
}

// With claiming off, the Pending row stays Pending until it is removed; a worker taking it would
// turn the removal into a cancel.
TEST_F(ManagerTest, RemoveReportsCanceledOnlyForRunningOrPausedItems) {
  workers_->claiming = false;
  seed({RawRow{.id = 1, .status = "Pending"}, RawRow{.id = 2, .status = "Failed"},
        RawRow{.id = 3, .status = "Completed"}});
  start();
  for (std::int64_t id : {1, 2, 3}) {
    recorder_.clear();
    auto removed = sync(manager_->remove(ItemId{id}));
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->id, ItemId{id});
    EXPECT_EQ(recorder_.lines(), Lines{"Removed " + std::to_string(id)});
  }
  recorder_.clear();
  auto again = sync(manager_->remove(ItemId{1}));
  ASSERT_FALSE(again.has_value());
  // The manager's error wraps the queue's, and the test looks inside for the exact id. A failed
  // removal sends no event.
  ASSERT_NE(again.error().get<QueueError>(), nullptr);
  EXPECT_EQ(*again.error().get<QueueError>(), QueueError::item_not_found(ItemId{1}));
  EXPECT_TRUE(recorder_.lines().empty());
}

// Both items are first held by workers, then one is paused, giving one removal from InProgress and
// one from Paused. The status in the event and in the reply is the one the item had before it was
// removed.
TEST_F(ManagerTest, RemoveOfARunningOrPausedItemCancelsWithACopyWithoutTheToken) {
  start();
  const ItemId running = add_and_hold();
  const ItemId paused = add_and_hold();
  ASSERT_TRUE(sync(manager_->pause(paused)).has_value());
  for (auto [id, status] : {std::pair{running, "InProgress"}, std::pair{paused, "Paused"}}) {
    recorder_.clear();
    auto removed = sync(manager_->remove(id));
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(to_string(removed->status), status);
    // The caller's copy keeps the token, while the event's JSON must not contain it.
    EXPECT_EQ(removed->metadata.auth_key, "secret-token");
    const auto events = recorder_.events();
    ASSERT_EQ(events.size(), 2u);
    // Canceled comes before Removed, so listeners get the item's last state ahead of the notice
    // that it is gone.
    EXPECT_EQ(events[0].name, "Canceled");
    EXPECT_EQ(events[1].name, "Removed");
    EXPECT_NE(events[0].json.find(std::string(R"("status":")") + status + "\""), std::string::npos);
    EXPECT_EQ(events[0].json.find("secret-token"), std::string::npos) << events[0].json;
    EXPECT_TRUE(
        events[0].json.starts_with(R"({"name":"Canceled","id":)" + id.to_string() + R"(,"item":{"id":)"));
  }
}

TEST_F(ManagerTest, ResumeAndPauseFollowTheStatusRules) {
  workers_->claiming = false;
  seed({RawRow{.id = 1, .status = "Paused"}, RawRow{.id = 2, .status = "Failed"},
        RawRow{.id = 3, .status = "Pending"}, RawRow{.id = 4, .status = "Completed"}});
  start();
  // Lets the wake-ups from starting pass first, so they cannot be counted later as the effect of
  // the refused resume.
  ASSERT_TRUE(eventually([&] { return workers_->wakes == 3; }));

  for (std::int64_t id : {1, 2}) {
    recorder_.clear();
    ASSERT_TRUE(sync(manager_->resume(ItemId{id})).has_value());
    EXPECT_EQ(recorder_.lines(), Lines{"Pending " + std::to_string(id)});
  }
  // A refused resume sends nothing but still wakes the workers.
  recorder_.clear();
  const int before = workers_->wakes;
  auto refused = sync(manager_->resume(ItemId{4}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "can't transition from Completed to Pending");
  EXPECT_TRUE(eventually([&] { return workers_->wakes > before; }));
  EXPECT_TRUE(recorder_.lines().empty());

  // Pausing a waiting item works but sends no event here; the recorder is still empty after this
  // and the three refusals that follow.
  ASSERT_TRUE(sync(manager_->pause(ItemId{3})).has_value());
  EXPECT_EQ(sync(manager_->pause(ItemId{3})).error().to_string(), "can't transition from Paused to Paused");
  EXPECT_EQ(sync(manager_->pause(ItemId{4})).error().to_string(),
            "can't transition from Completed to Paused");
  EXPECT_EQ(sync(manager_->pause(ItemId{9})).error().to_string(), "item not found (id: 9)");
  EXPECT_TRUE(recorder_.lines().empty());

  // An unknown id is no error for get: the call succeeds with an empty optional, while pause on
  // the same id is refused.
  auto missing = sync(manager_->get(ItemId{9}));
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(sync(manager_->list())->size(), 4u);
}

// The holding listener keeps the first add inside its dispatch, so the second add and the list
// have to queue behind it. Once the gate opens, the recorder must show each add's two events side
// by side, never mixed.
TEST_F(ManagerTest, ConcurrentRequestsAreCarriedOutOneAfterTheOther) {
  start();
  Gate gate;
  auto rx = gate.open_sender.subscribe();
  DownloadListener hold = [rx](DownloadEvent) { return wait_open(rx); };
  sync(manager_->subscribe(hold));

  // Sized up front so that each thread writes its own element and the vector never reallocates.
  std::vector<std::expected<ItemId, ManagerError>> ids(2);
  std::thread a(
      [&] { ids[0] = sync(manager_->add(test::parse_url("https://m.example/a.mp4"), Metadata{})); });
  std::thread b(
      [&] { ids[1] = sync(manager_->add(test::parse_url("https://m.example/b.mp4"), Metadata{})); });
  // The outer optional stays empty until the reader has an answer of any kind, good or bad.
  std::optional<std::expected<std::vector<Item>, ManagerError>> listed;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listed = sync(manager_->list());
  });
  // Everyone, the reader included, waits for the listener.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(listed.has_value());
  gate.open();
  a.join();
  b.join();
  reader.join();
  ASSERT_TRUE(ids[0] && ids[1]);
  EXPECT_NE(*ids[0], *ids[1]);
  // Either thread may win, but ids grow in the order of the inserts, so the smaller id belongs to
  // the add that ran first.
  const auto first = std::min(*ids[0], *ids[1]).to_string();
  const auto second = std::max(*ids[0], *ids[1]).to_string();
  EXPECT_EQ(recorder_.lines(),
            (Lines{"Added " + first, "Pending " + first, "Added " + second, "Pending " + second}));
  ASSERT_TRUE(listed && *listed);
}

TEST_F(ManagerTest, ARequesterThatStopsWaitingDoesNotStopItsCommand) {
  start();
  Gate gate;
  auto rx = gate.open_sender.subscribe();
  DownloadListener hold = [rx](DownloadEvent) { return wait_open(rx); };
  sync(manager_->subscribe(hold));
  auto request = runtime::spawn(manager_->add(test::parse_url("https://m.example/a.mp4"), Metadata{}));
  // Gives the add time to reach the manager and stop at the gate, so the abort hits a requester
  // that is waiting for a command already under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  request.abort();
  gate.open();
  // The list waits its turn behind the add, so its answer shows that the abandoned command ran to
  // its end, events included.
  auto items = sync(manager_->list());
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(recorder_.lines(), (Lines{"Added 1", "Pending 1"}));
}

// Tries four calls from inside a listener and notes each outcome. Only Pending is acted on, so one
// add gives one set of answers. The event and the result list are passed by value and so live in
// the coroutine frame.
boost::asio::awaitable<void> ask_during_event(DownloadManager* manager, DownloadEvent event,
                                              std::shared_ptr<std::vector<std::string>> out) {
  if (!std::holds_alternative<event::Pending>(event)) co_return;
  const ItemId id = event_item_id(event);
  auto got = co_await manager->get(id);
  out->push_back(got ? "answered" : got.error().to_string());
  // Unlike get, read_item works here: it does not wait for the command loop, which is busy
  // delivering this very event.
  auto read = co_await manager->read_item(id);
  out->push_back(read && *read ? "read" : "not read");
  DownloadListener another = [](DownloadEvent) -> boost::asio::awaitable<void> { co_return; };
  auto subscribed = co_await manager->subscribe(std::move(another));
  // subscribe has no error to return, so a refusal shows as the id 0.
  out->push_back(subscribed.value() == 0 ? "not subscribed" : "subscribed");
  // The refusal is about where the call comes from; the expected text is not the one for an
  // unknown id.
  auto unsubscribed = co_await manager->unsubscribe(EventListenerId{1});
  out->push_back(unsubscribed ? "unsubscribed" : unsubscribed.error().to_string());
}

TEST_F(ManagerTest, AListenerThatAsksForACommandFailsAtOnceInsteadOfHanging) {
  start();
  auto out = std::make_shared<std::vector<std::string>>();
  DownloadManager* manager = manager_.get();
  DownloadListener asking = [manager, out](DownloadEvent event) {
    return ask_during_event(manager, std::move(event), out);
  };
  sync(manager_->subscribe(asking));
  add();
  // add replies after its listeners are done, so the list is complete by now.
  EXPECT_EQ(*out, (std::vector<std::string>{"download command called from a download listener", "read",
                                            "not subscribed",
                                            "listener registry called from one of its listeners"}));
  // Outside a listener the same call is answered.
  EXPECT_TRUE(sync(manager_->get(ItemId{1})).has_value());
}

TEST_F(ManagerTest, ADatabaseFailureIsLoggedAndAnsweredAndTheLoopGoesOn) {
  workers_->claiming = false;
  seed({RawRow{.id = 1, .status = "Completed"}});
  start();
  {
    SQLite::Database db((dir_ / "queue.db").string(), SQLite::OPEN_READWRITE);
    // No status is called "done", so decoding this row fails at the next read. It is changed
    // behind the running manager's back, after the checks at opening.
    db.exec("UPDATE download SET status = 'done' WHERE id = 1");
  }
  // Set up before the failing call so that its log record is caught.
  logging::CaptureForTest capture;
  auto listed = sync(manager_->list());
  ASSERT_FALSE(listed.has_value());
  ASSERT_NE(listed.error().get<QueueError>(), nullptr);
  EXPECT_TRUE(listed.error().get<QueueError>()->is<QueueError::DatabaseFailure>());
  auto records = capture.records("download::manager", logging::Level::Error);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].field("e")->starts_with("DatabaseFailure("));
  // The broken row is still in the table, yet the next command is served.
  EXPECT_TRUE(sync(manager_->add(test::parse_url("https://m.example/next.mp4"), Metadata{})).has_value());
}

TEST_F(ManagerTest, DroppingTheManagerCancelsTheWorkersAndLeavesRunningItemsInProgress) {
  start();
  const ItemId id = add_and_hold();
  manager_.reset();
  EXPECT_TRUE(eventually([&] { return workers_->ended == 3; }));
  // Read from the file itself: ending the workers does not rewrite the row. The next opening
  // resets it, as the start-up test with an interrupted item shows.
  EXPECT_EQ(test::status_of(dir_ / "queue.db", id.value), "InProgress");
}

// The real workers take up an item an earlier run left Pending as soon as the manager starts,
// before its creator could subscribe; the listeners handed to create hear all of it.
TEST(ManagerCreate, ListenersGivenToCreateHearAnItemLeftPendingFromItsFirstEvent) {
  test::WorkerHarness h;
  const auto source = h.data_dir() / "left.mp4";
  const std::string data = test::pattern(64 * 1024);
  std::ofstream(source, std::ios::binary) << data;
  {
    // The harness has the same file in use, so this connection waits up to 5000 ms for a lock
    // instead of failing at once.
    SQLite::Database db((h.data_dir() / "queue.db").string(), SQLite::OPEN_READWRITE, 5000);
    // The source is a local file given as a file URL, so the download needs no server.
    test::insert_raw(db, RawRow{.id = 7, .url = std::string(url::file_url_from_path(source).value().href())});
  }
  h.restart();
  const ItemId id{7};
  ASSERT_TRUE(h.events().wait_for(id, "Completed", std::chrono::seconds(20)));
  const auto names = h.events().names(id);
  // The row was there before the manager started, so no Added or Pending comes first; hearing
  // Started shows that the listener was in place before the workers began.
  EXPECT_EQ(names.front(), "Started") << testing::PrintToString(names);
  EXPECT_EQ(names.back(), "Completed") << testing::PrintToString(names);
  const auto item = h.get(id);
  ASSERT_TRUE(item && item->path);
  EXPECT_EQ(test::read_file(*item->path), data);
}

}  // namespace
}  // namespace download
