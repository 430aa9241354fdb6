#include "deep_links/handler.hpp"

#include <gtest/gtest.h>

#include "deep_links/resolution.hpp"
#include "deep_links_testing/recording_ui.hpp"

namespace deep_links {
namespace {

constexpr std::string_view kHost = "app.link.test";
constexpr std::string_view kBase = "http://localhost:5225";

// The calls list keeps the order across all kinds of call; the other two keep the arguments for
// closer checks.
struct RecordingShell : DeepLinkShell {
  std::vector<std::string> calls;
  std::vector<LinkTask> tasks;
  std::vector<UpdateRequest> checks;
  void set_main_window_size(WindowSize size) override {
    // The casts cut off fractions, so a width of 1600.5 would be recorded as 1600.
    calls.push_back("size " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
  }
  void focus_main_window() override { calls.push_back("focus"); }
  void start_link_task(LinkTask task) override {
    calls.push_back("task");
    tasks.push_back(std::move(task));
  }
  void spawn_update_check(UpdateRequest request) override {
    calls.push_back("check");
    checks.push_back(std::move(request));
  }
};

using deep_links_testing::RecordingUi;

void handle(RecordingShell& shell, std::vector<std::string> links) { handle_deep_link(shell, links, kHost); }

TEST(HandleDeepLink, AcceptedLinkResizesStartsItsTaskChecksAndFocuses) {
  RecordingShell shell;
  // The size of 100 by 100 lies below both minimums and is raised to 800 by 400. The second link
  // must leave no trace, as only the first is handled.
  handle(shell, {"x-vantelo-agent://app.link.test/stream?width=100&height=100&min_ver=1.0.35&url=u",
                 "x-vantelo-agent://app.link.test/download"});
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"size 800x400", "task", "check", "focus"}));
  ASSERT_EQ(shell.tasks.size(), 1u);
  EXPECT_EQ(shell.tasks[0].route, Route::Streaming);
  EXPECT_EQ(shell.tasks[0].environment, "prod");
  // The link has no env, so the check gets none, although the task above runs with "prod".
  EXPECT_EQ(shell.checks[0], (UpdateRequest{"1.0.35", std::nullopt, std::nullopt}));
}

TEST(HandleDeepLink, UnknownPathStillChecksAndFocuses) {
  RecordingShell shell;
  // Paths are compared with case, so "/Stream" has no route and no task is started.
  handle(shell, {"x-vantelo-agent://app.link.test/Stream"});
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"check", "focus"}));
}

TEST(HandleDeepLink, OtherHostOnlyResizes) {
  RecordingShell shell;
  handle(shell, {"x-vantelo-agent://other.test/stream?width=1600&height=1000"});
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"size 1600x1000"}));
  RecordingShell empty;
  handle(empty, {});
  // The host is right but the scheme is not, so there is no plan and not even a resize.
  handle(empty, {"https://app.link.test/stream"});
  EXPECT_TRUE(empty.calls.empty());
}

// Takes the task from the handler instead of building it by hand, so its query and pairs are those
// a real link would give.
LinkTask task_for(std::string_view text) {
  RecordingShell shell;
  handle(shell, {std::string(text)});
  EXPECT_EQ(shell.tasks.size(), 1u) << text;
  // at() throws when no task was started, which ends the test instead of reading past the end.
  return shell.tasks.at(0);
}

TEST(FinishLinkTask, ErrorShowsTheDialogOnly) {
  RecordingUi ui;
  // The route is streaming, but an error is handled before the route is looked at.
  finish_resolved_link(ui, task_for("x-vantelo-agent://app.link.test/stream"),
                       std::unexpected(std::string(kInvalidUrlText)), kBase);
  EXPECT_EQ(ui.dialogs, std::vector<std::string>{"The URL is not valid."});
  EXPECT_TRUE(ui.scripts.empty());
}

TEST(FinishLinkTask, StreamingTakesTheFirstUrlAndNeedsOne) {
  const auto a = url::Url::parse("https://m.test/a").value();
  const auto b = url::Url::parse("https://m.test/b").value();
  const auto task = task_for("x-vantelo-agent://app.link.test/streaming?width=9&link=L&s=x");
  RecordingUi ui;
  finish_resolved_link(ui, task, std::vector{a, b}, kBase);
  ASSERT_EQ(ui.scripts.size(), 1u);
  // The expected pairs are in key order and lack s. The width stays the raw text "9", because
  // clamping affects only the window size.
  EXPECT_EQ(ui.scripts[0], navigation_script(navigate_streaming(a, {{"link", "L"}, {"width", "9"}}), kBase));
  RecordingUi none;
  // An empty list is a success without URLs, so neither a script nor a dialog may appear.
  finish_resolved_link(none, task, std::vector<url::Url>{}, kBase);
  EXPECT_TRUE(none.scripts.empty() && none.dialogs.empty());
}

TEST(FinishLinkTask, DownloadNavigatesAlsoWithoutUrls) {
  RecordingUi ui;
  finish_resolved_link(ui, task_for("x-vantelo-agent://app.link.test/download"), std::vector<url::Url>{},
                       kBase);
  ASSERT_EQ(ui.scripts.size(), 1u);
  // Without pairs and URLs the search is a bare "?", and the page is still opened.
  EXPECT_EQ(ui.scripts[0], navigation_script(navigate_download({}, {}), kBase));
}

TEST(FinishLinkTask, OpenLinkNavigatesOnlyToAnAllowedPage) {
  const std::vector<std::string> own = {std::string(kBase)};
  const std::vector<std::string> sites = {"https://site.test"};
  const OpenLinkOrigins origins{own, sites};
  RecordingUi ui;
  finish_open_link(ui, task_for("x-vantelo-agent://app.link.test/open?url=https%3A%2F%2Fsite.test%2F"),
                   origins, kBase);
  // This text parses as a URL, but its origin is in neither list and its scheme is not http or
  // https, so nothing happens.
  finish_open_link(ui, task_for("x-vantelo-agent://app.link.test/open?url=javascript%3Aalert(1)"), origins,
                   kBase);
  // Without a url parameter there is no target; the single script counted below comes from the
  // first call.
  finish_open_link(ui, task_for("x-vantelo-agent://app.link.test/opening-page"), origins, kBase);
  ASSERT_EQ(ui.scripts.size(), 1u);
  EXPECT_EQ(ui.scripts[0],
            navigation_script(navigate_open(url::Url::parse("https://site.test/").value(), {}), kBase));
  EXPECT_TRUE(ui.browser.empty());

  // Any other web page goes to the default browser and the main window stays as it is.
  finish_open_link(ui,
                   task_for("x-vantelo-agent://app.link.test/open?url=https%3A%2F%2Fforeign.test%2Fa%3Fb"),
                   origins, kBase);
  // The target has the window's own origin, but its first path segment is "proxy", an API route.
  // It must reach neither the window nor the browser.
  finish_open_link(
      ui,
      task_for("x-vantelo-agent://app.link.test/open?url=http%3A%2F%2Flocalhost%3A5225%2Fproxy%3Furl%3Dx"),
      origins, kBase);
  // The script count is still the 1 from above, so the last two links did not navigate the window.
  EXPECT_EQ(ui.scripts.size(), 1u);
  EXPECT_EQ(ui.browser, std::vector<std::string>{"https://foreign.test/a?b"});
}

}  // namespace
}  // namespace deep_links
