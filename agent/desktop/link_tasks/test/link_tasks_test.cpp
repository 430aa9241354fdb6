// Deep-link tasks against a real HTTPS link-resolution endpoint of the fake service.
#include <chrono>

#include <gtest/gtest.h>

#include "deep_links_testing/recording_ui.hpp"
#include "deep_links_testing/signed_link.hpp"
#include "fake_service/fake_service.hpp"
#include "link_tasks/run.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace link_tasks {
namespace {

// Without a trailing "/", as LinkTaskContext::base_url requires.
constexpr std::string_view kBase = "http://localhost:5225";
const std::string kKey = "test-api-key";

// The link as a page signs it now, valid for 60 seconds.
url::Url signed_link(std::string path_and_query) {
  // The argument must already hold a "?", because the signing keys are appended with "&".
  return url::Url::parse(deep_links_testing::signed_link("x-vantelo-agent://app.link.test" + path_and_query))
      .value();
}

using deep_links_testing::RecordingUi;

// Runs the real coroutines to their end against a local fake service and records what reaches the
// window. The code "abc" is served from the start, and a test may change `settings_` before it
// resolves, since each test gets a fixture of its own.
class LinkTasks : public ::testing::Test {
 protected:
  LinkTasks() {
    service_.serve_link("prod", "abc", {"https://media.test/b.mp4", "https://media.test/c.mp4"}, kKey);
  }
  std::expected<std::vector<url::Url>, std::string> resolve(const url::Url& link, std::string env = "prod") {
    // Blocks until the coroutine is done, so the references to `settings_` stay valid throughout.
    return runtime::block_on(resolve_link(settings_, link, std::move(env)));
  }
  static std::vector<std::string> hrefs(const std::vector<url::Url>& urls) {
    std::vector<std::string> out;
    for (const auto& u : urls) out.emplace_back(u.href());
    return out;
  }
  void run(deep_links::Route route, const url::Url& link) {
    const LinkTaskContext context{
        ui_, settings_, close_sessions_, {}, {"https://site.test"}, std::string(kBase)};
    runtime::block_on(run_link_task(context, {route, link, deep_links::query_map(link), "prod", {}}));
  }

  // The declaration order matters: the service is built from the CA, and the settings take their
  // host and CA file from both.
  test_http::TestCa ca_ = test_http::TestCa::create();
  fake_service::FakeService service_{ca_};
  ResolveSettings settings_{service_.host(), kKey, ca_.ca_file(), {}};
  RecordingUi ui_;
  int sessions_closed_ = 0;
  // Counts the calls instead of closing anything, so tests can tell which routes ask for it.
  std::function<boost::asio::awaitable<void>()> close_sessions_ = [this]() -> boost::asio::awaitable<void> {
    ++sessions_closed_;
    co_return;
  };
};

TEST_F(LinkTasks, UrlsAndLinkCodesResolveInLinkOrder) {
  // The answer to "abc" holds b and c, which land between a and d where the code stood. The text
  // that is no URL is passed over without an error.
  const auto resolved =
      resolve(signed_link("/stream?url=https%3A%2F%2Fmedia.test%2Fa.mp4&link=abc"
                          "&url=not+a+url&url=https%3A%2F%2Fmedia.test%2Fd.mp4"));
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  EXPECT_EQ(hrefs(*resolved),
            (std::vector<std::string>{"https://media.test/a.mp4", "https://media.test/b.mp4",
                                      "https://media.test/c.mp4", "https://media.test/d.mp4"}));
  // One code makes one request: a POST with an empty body and the key in its header.
  const auto seen = service_.requests_to("/prod/link/abc");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("x-api-key"), kKey);
  EXPECT_EQ(seen[0].body, "");
}

TEST_F(LinkTasks, RefusedOrFailedResolutionsGiveTheirText) {
  logging::CaptureForTest capture;
  // Served under "/stage" only, so this case also shows that the environment is part of the
  // request path.
  service_.script("/stage/link/gone", test_http::Reply::text(404, "no"));
  service_.script("/prod/link/odd", test_http::Reply::text(200, R"({"data":{"url":["/relative"]}})"));
  struct Case {
    url::Url link;
    std::string env;
    std::string error;
  };
  // Three ways to fail: no signature, an error status, and a 200 whose list holds a relative URL.
  // The first two also name a good `url`, which must not come back as a partial result.
  const Case cases[] = {
      {url::Url::parse("x-vantelo-agent://app.link.test/stream?url=https%3A%2F%2Fm%2Fa&link=abc").value(),
       "prod", "The URL is not valid."},
      {signed_link("/stream?url=https%3A%2F%2Fm%2Fa&link=gone"), "stage", "404 Not Found"},
      {signed_link("/stream?link=odd"), "prod", "a `url` entry is not a URL: relative URL without a base"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.link, c.env), std::unexpected(c.error)) << c.link.href();
  // The unsigned link asked nothing of the service; each failed request logged its error once.
  EXPECT_TRUE(service_.requests_to("/prod/link/abc").empty());
  // Two records for three cases, as a refused signature returns its text without an error record.
  EXPECT_EQ(capture.records("agent_app", logging::Level::Error).size(), 2u);
}

TEST_F(LinkTasks, WrongKeyAndUnreachableServiceAreErrors) {
  settings_.api_key = "other";
  EXPECT_EQ(resolve(signed_link("/stream?link=abc")), std::unexpected(std::string("401 Unauthorized")));
  // Port 1 on the loopback address, where no server is expected to listen. Just the start of the
  // message is compared, because the rest depends on the system.
  settings_.api_host = "127.0.0.1:1";
  const auto failed = resolve(signed_link("/stream?link=abc"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("error connecting to the server")) << failed.error();
}

TEST_F(LinkTasks, EnvironmentAndCodeStayOnePathSegmentEach) {
  // The fake service is given the segments as they appear on the wire. The code arrives decoded as
  // "c?d" and the environment as "a/b", and each must be encoded again before it enters the path.
  service_.serve_link("a%2Fb", "c%3Fd", {"https://media.test/x.mp4"}, kKey);
  const auto resolved = resolve(signed_link("/download?link=c%3Fd"), "a/b");
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  EXPECT_EQ(hrefs(*resolved), std::vector<std::string>{"https://media.test/x.mp4"});
}

TEST_F(LinkTasks, OneLinkNamesABoundedNumberOfMedia) {
  logging::CaptureForTest capture;
  // The bound met exactly by `url` values, past it by `url` values, and past it inside the answer
  // to a code; a code that lies wholly past the bound is never asked for.
  std::vector<std::string> many;
  for (std::size_t i = 0; i < kMaxLinkUrls; ++i) many.push_back("https://media.test/" + std::to_string(i));
  service_.serve_link("prod", "many", many, kKey);
  std::string exact;
  // Each of the 100 pairs starts with "&", so the queries below drop the first character.
  for (std::size_t i = 0; i < kMaxLinkUrls; ++i) exact += "&url=https%3A%2F%2Fm.test%2F" + std::to_string(i);
  struct Case {
    std::string query;
    std::string first;
    std::string last;
    bool dropped;
  };
  // In the second row the loop stops at the 101st target, so the code after it is never reached.
  // In the third, one URL and the 100 of "many" make 101; the cut leaves "a" and the entries 0 to
  // 98, hence "/98" as the last.
  const Case cases[] = {
      {exact.substr(1), "https://m.test/0", "https://m.test/99", false},
      {exact.substr(1) + "&url=https%3A%2F%2Fm.test%2Fextra&link=abc", "https://m.test/0",
       "https://m.test/99", true},
      {"url=https%3A%2F%2Fm.test%2Fa&link=many", "https://m.test/a", "https://media.test/98", true},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve(signed_link("/download?" + c.query));
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    // Stops the test on a wrong count, as front() and back() need a list that is not empty.
    ASSERT_EQ(resolved->size(), kMaxLinkUrls) << c.query;
    EXPECT_EQ(resolved->front().href(), c.first);
    EXPECT_EQ(resolved->back().href(), c.last);
  }
  EXPECT_TRUE(service_.requests_to("/prod/link/abc").empty());
  // One warning for each of the two links that went past the bound, none for the one that met it
  // exactly.
  EXPECT_EQ(capture.records("agent_app", logging::Level::Warn).size(), 2u);
}

TEST_F(LinkTasks, TasksEndInNavigationOrTheDialog) {
  // The code gives b and c, but streaming plays one item, so the script names b and leaves c out.
  run(deep_links::Route::Streaming, signed_link("/stream?link=abc"));
  ASSERT_EQ(ui_.scripts.size(), 1u);
  EXPECT_NE(ui_.scripts[0].find(R"("/command/streaming")"), std::string::npos);
  EXPECT_NE(ui_.scripts[0].find("url=https%3A%2F%2Fmedia.test%2Fb.mp4"), std::string::npos);
  EXPECT_EQ(ui_.scripts[0].find("c.mp4"), std::string::npos);

  run(deep_links::Route::Download, signed_link("/download?url=bad"));  // nothing resolves: still navigates
  ASSERT_EQ(ui_.scripts.size(), 2u);
  EXPECT_NE(ui_.scripts[1].find(R"("/command/download")"), std::string::npos);

  // An unsigned link ends in the dialog and adds no script, so the count stays at the two from
  // before.
  run(deep_links::Route::Streaming, url::Url::parse("x-vantelo-agent://app.link.test/stream?url=x").value());
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"The URL is not valid."});
  EXPECT_EQ(ui_.scripts.size(), 2u);
  // Neither streaming nor download links close the running sessions.
  EXPECT_EQ(sessions_closed_, 0);
}

TEST_F(LinkTasks, OpenLinkClosesSessionsFirstAndOpensOnlyHttpsPages) {
  run(deep_links::Route::Open,
      url::Url::parse("x-vantelo-agent://app.link.test/open?url=javascript%3Aalert(1)").value());
  run(deep_links::Route::Open, url::Url::parse("x-vantelo-agent://app.link.test/open").value());
  // A refused target and a missing `url` both closed the sessions, although nothing was opened.
  EXPECT_EQ(sessions_closed_, 2);
  EXPECT_TRUE(ui_.scripts.empty());
  run(deep_links::Route::Open,
      url::Url::parse("x-vantelo-agent://app.link.test/open?url=https%3A%2F%2Fsite.test%2Fp").value());
  // The page's origin is the one listed site, so it goes to the window as a script.
  ASSERT_EQ(ui_.scripts.size(), 1u);
  EXPECT_NE(ui_.scripts[0].find(R"("/command/open")"), std::string::npos);
  EXPECT_TRUE(ui_.dialogs.empty());
  // A page of no site of the service goes to the default browser, the sessions closed all the same.
  EXPECT_TRUE(ui_.browser.empty());
  run(deep_links::Route::Open,
      url::Url::parse("x-vantelo-agent://app.link.test/open?url=https%3A%2F%2Fforeign.test%2Fp").value());
  // Four open links ran and four times the sessions closed, whatever became of the page.
  EXPECT_EQ(sessions_closed_, 4);
  // Still the one script from the listed site: the foreign page reached the browser and not the
  // window as well.
  EXPECT_EQ(ui_.scripts.size(), 1u);
  EXPECT_EQ(ui_.browser, std::vector<std::string>{"https://foreign.test/p"});
}

}  // namespace
}  // namespace link_tasks
