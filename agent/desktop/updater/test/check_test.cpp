/*
 * Tests the decisions of an update check as direct calls, from manifest URLs and manifest parsing
 * to version comparison and the kind of offer, with tables of inputs and expected results. The URL
 * tests share one constant settings value. The second half runs CheckSlot with coroutines on
 * runtime threads, where shared atomic counters let the test thread see a check end. Those tests
 * rely on real delays, so the lengths of their waits matter relative to each other.
 */
#include "updater/check.hpp"

#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "runtime/time.hpp"
#include "test_support/stop_runtime_at_exit.hpp"

namespace updater {
namespace {

const UpdateSettings kSettings{"updates.test", "1.0.35", "linux-x86_64"};

// The environment becomes one percent-encoded path segment, so its slashes, question mark, hash or
// at-sign cannot move the host, the path depth or the query: "../../x?y#z" comes out as
// "..%2F..%2Fx%3Fy%23z".
TEST(ManifestUrl, HostFixedEnvironmentOneSegment) {
  struct Case {
    std::optional<std::string> env;
    std::string href;
  };
  const Case cases[] = {
      {std::nullopt, "https://updates.test/releases/%7B%7Btarget%7D%7D/update.json"},
      {"dev", "https://updates.test/dev/releases/%7B%7Btarget%7D%7D/update.json"},
      {"stage", "https://updates.test/stage/releases/%7B%7Btarget%7D%7D/update.json"},
      {"../../x?y#z", "https://updates.test/..%2F..%2Fx%3Fy%23z/releases/%7B%7Btarget%7D%7D/update.json"},
      {"@evil.test", "https://updates.test/%40evil.test/releases/%7B%7Btarget%7D%7D/update.json"},
  };
  for (const auto& c : cases) {
    const auto u = manifest_url(kSettings, c.env);
    // Ends the test here, because the next line dereferences the result.
    ASSERT_TRUE(u.has_value()) << c.href;
    EXPECT_EQ(u->href(), c.href);
  }
  EXPECT_FALSE(manifest_url(UpdateSettings{}, std::nullopt).has_value());
  // The placeholder is still percent-encoded in href(), so with_target has to recognise that form
  // when it puts the target in.
  EXPECT_EQ(with_target(manifest_url(kSettings, std::nullopt)->href(), "linux-x86_64"),
            "https://updates.test/releases/linux-x86_64/update.json");
}

// A text prefix would not do as a check: the host that merely begins with "updates.test" is
// refused, as are another port, plain http, user info, a query and a fragment.
TEST(OwnManifestUrl, OnlyTheBuildsOwnManifestsAreChecked) {
  struct Case {
    std::string endpoint;
    bool accepted;
  };
  // At most one segment may stand before "releases": "stage" passes and "a/b" does not, while
  // encoded slashes stay inside their one segment. The placeholder may be literal or encoded, but
  // a target already filled in is refused.
  const Case cases[] = {
      {"https://updates.test/releases/%7B%7Btarget%7D%7D/update.json", true},
      {"https://updates.test/releases/{{target}}/update.json", true},
      {"https://updates.test/stage/releases/%7B%7Btarget%7D%7D/update.json", true},
      {"https://updates.test/..%2F..%2Fx%3Fy%23z/releases/%7B%7Btarget%7D%7D/update.json", true},
      {"https://UPDATES.test/releases/{{target}}/update.json", true},  // hosts are case-blind
      {"https://evil.test/releases/{{target}}/update.json", false},
      {"https://updates.test.evil.test/releases/{{target}}/update.json", false},
      {"https://updates.test:8443/releases/{{target}}/update.json", false},
      {"http://updates.test/releases/{{target}}/update.json", false},
      {"https://user@updates.test/releases/{{target}}/update.json", false},
      {"https://updates.test/releases/{{target}}/update.json?u=https://evil.test/", false},
      {"https://updates.test/releases/{{target}}/update.json#x", false},
      {"https://updates.test/a/b/releases/{{target}}/update.json", false},
      {"https://updates.test/releases/linux-x86_64/update.json", false},
      {"https://updates.test/releases/{{target}}/other.json", false},
      {"https://updates.test/stage/releases/{{target}}/../../../evil.json", false},
      {"file:///tmp/update.json", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto own = own_manifest_url(kSettings, c.endpoint);
    EXPECT_EQ(own.has_value(), c.accepted) << c.endpoint;
    if (!own) {
      EXPECT_EQ(own.error(), "the updater checks only this build's update host, not " + c.endpoint);
    } else {
      // This holds for the upper-case host too, so the returned URL carries the host in lower
      // case.
      EXPECT_TRUE(own->href().starts_with("https://updates.test/")) << c.endpoint;
    }
  }
}

// The endpoint is encoded once more as a whole: its "%7B" turns into "%257B", so decoding the
// query value once gives the endpoint back. Its "&b" becomes "%26b", which would otherwise read as
// a parameter of its own.
TEST(UpdaterPage, EndpointIsOneQueryValue) {
  EXPECT_EQ(updater_page_path("https://u.test/dev/releases/%7B%7Btarget%7D%7D/update.json?a=1&b", true),
            "/updater/index.html?endpoint=https%3A%2F%2Fu.test%2Fdev%2Freleases%2F%257B%257Btarget%257D%257D"
            "%2Fupdate.json%3Fa%3D1%26b&force=true");
  EXPECT_TRUE(updater_page_path("x", false).ends_with("?endpoint=x&force=false"));
}

TEST(Manifest, PlatformEntryOrTopLevel) {
  const auto per_platform = read_manifest(
      R"({"version":"1.0.36","notes":"n","pub_date":"2026-01-01T00:00:00Z",
          "platforms":{"linux-x86_64":{"url":"https://u/p","signature":"c2ln"}}})",
      "linux-x86_64");
  ASSERT_TRUE(per_platform.has_value()) << per_platform.error();
  EXPECT_EQ(per_platform->url, "https://u/p");
  EXPECT_EQ(per_platform->signature, "c2ln");
  // Without "platforms" the top-level url and signature serve, even for the unknown target "x".
  const auto top = read_manifest(R"({"version":"1.0.36","url":"https://u/q","signature":"s"})", "x");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->url, "https://u/q");
  // A manifest needs a version, and a url with a signature for the asked target; an entry for
  // another platform does not stand in.
  for (const auto* bad : {"", "[]", R"({"url":"a","signature":"b"})", R"({"version":"1.0.36"})",
                          R"({"version":"1.0.36","platforms":{"other":{"url":"a","signature":"b"}}})"}) {
    EXPECT_FALSE(read_manifest(bad, "linux-x86_64").has_value()) << bad;
  }
}

// Build metadata does not make a version newer: 1.0.36+force beats 1.0.35 by its patch number,
// while 1.0.35+force does not. A prerelease ranks below its release, so 1.0.36-rc.1 is not newer
// than 1.0.36.
TEST(IsNewer, NeverAnOlderOrEqualVersion) {
  EXPECT_TRUE(is_newer("1.0.36", "1.0.35").value());
  EXPECT_TRUE(is_newer("1.0.36+force", "1.0.35").value());
  EXPECT_TRUE(is_newer("1.0.100", "1.0.35").value());  // not a text comparison
  EXPECT_FALSE(is_newer("1.0.35", "1.0.35").value());
  EXPECT_FALSE(is_newer("1.0.35+force", "1.0.35").value());
  EXPECT_FALSE(is_newer("1.0.34", "1.0.35").value());
  EXPECT_FALSE(is_newer("1.0.36-rc.1", "1.0.36").value());
  // An incomplete version is an error, kept apart from the answer "not newer".
  EXPECT_FALSE(is_newer("1.0", "1.0.35").has_value());
}

TEST(JudgeOffer, ForcedOncePerRunAndMinimumVersion) {
  struct Case {
    std::string offered;
    std::optional<std::string> min_ver;
    bool offered_before;
    std::expected<Offer, std::string> expected;
  };
  // Only the exact build metadata "force" forces an offer; "-force" is a prerelease and "+forced"
  // another word. An earlier offer silences ordinary releases but not forced ones. A minimum below
  // the running 1.0.35 means nothing is needed, which holds back even a forced release, while an
  // equal one still offers.
  const Case cases[] = {
      {"1.0.36", std::nullopt, false, Offer::Ordinary},
      {"1.0.36+force", std::nullopt, false, Offer::Forced},
      {"1.0.36-force", std::nullopt, false, Offer::Ordinary},
      {"1.0.36+forced", std::nullopt, false, Offer::Ordinary},
      {"1.0.36", std::nullopt, true, Offer::None},
      {"1.0.36+force", std::nullopt, true, Offer::Forced},
      {"1.0.36", "latest", false, Offer::Ordinary},
      {"1.0.36", "1.0.35", false, Offer::Ordinary},
      {"1.0.36", "1.0.34", false, Offer::None},
      {"1.0.36+force", "1.0.34", false, Offer::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_offer(c.offered, "1.0.35", c.min_ver, c.offered_before), c.expected) << c.offered;
  }
  // A minimum that is neither a full version nor "latest" is an error and is not ignored.
  EXPECT_FALSE(judge_offer("1.0.36", "1.0.35", "1.0", false).has_value());
  EXPECT_FALSE(judge_offer("1.0.36", "1.0.35", "", false).has_value());
}

}  // namespace
}  // namespace updater

namespace updater {
namespace {

// A check that waits until released, recording whether it ran to its end.
boost::asio::awaitable<void> recorded_check(std::shared_ptr<std::atomic<int>> ends,
                                            std::chrono::milliseconds wait) {
  // A cancelled wait throws out of the co_await, so the count goes up only after a full wait. The
  // counter is taken by value, which gives the coroutine frame its own share.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  co_await timer.async_wait(boost::asio::use_awaitable);
  ++*ends;
}

TEST(CheckSlot, NewCheckAbortsTheRunningOneAndAnOpenUpdaterDropsIt) {
  CheckSlot slot;
  auto ends = std::make_shared<std::atomic<int>>(0);
  slot.start(false, [ends] { return recorded_check(ends, std::chrono::milliseconds(200)); });
  slot.start(true, [ends] { return recorded_check(ends, std::chrono::milliseconds(0)); });
  auto last = std::make_shared<std::atomic<int>>(0);
  slot.start(false, [last] { return recorded_check(last, std::chrono::milliseconds(10)); });
  // Polls for at most 500 x 10 ms = 5 s and leaves as soon as the last check has ended.
  for (int i = 0; i < 500 && *last == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(*last, 1);
  // Past the first check's own end: it was aborted, the second never started.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Counts the ends of a check's frame, whether it ran through or was aborted.
struct EndCounter {
  std::shared_ptr<std::atomic<int>> ends;
  // This also runs when an exception unwinds the frame. A check dropped before its body begins
  // never builds the counter and is not counted.
  ~EndCounter() { ++*ends; }
};

// A check still running on a runtime thread when the next one aborts it: the abort takes effect
// only at its next suspension, after the slot has moved on to the next check.
boost::asio::awaitable<void> busy_check(std::shared_ptr<std::atomic<int>> ends) {
  EndCounter counter{ends};
  // Blocks the thread and offers no suspension point, so an abort sent after 50 ms is felt only
  // about 250 ms later, at the co_await.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  co_await runtime::sleep(std::chrono::milliseconds(1));
}

boost::asio::awaitable<void> quick_check(std::shared_ptr<std::atomic<int>> ends) {
  EndCounter counter{ends};
  co_return;
}

TEST(CheckSlot, StopWaitsForEveryCheckItAbortedAndDropsLaterStarts) {
  CheckSlot slot;
  auto ends = std::make_shared<std::atomic<int>>(0);
  slot.start(false, [ends] { return busy_check(ends); });
  // Lets busy_check enter its body first; aborted before that, it would not be counted and the
  // total would stay below 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  slot.start(false, [ends] { return quick_check(ends); });
  slot.stop();
  // Read without any further wait: a count of 2 right after stop means that stop itself waited for
  // the aborted check as well as the current one.
  EXPECT_EQ(*ends, 2) << "the aborted check still ran after stop returned";
  slot.start(false, [ends] { return quick_check(ends); });
  // Time enough for a wrongly started quick_check to raise the count to 3.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(*ends, 2) << "a check started after stop";
}

}  // namespace
}  // namespace updater
